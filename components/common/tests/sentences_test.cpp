/*
 * Pins down how text is cut into sentences and clauses. One table runs whole texts through
 * split_sentences, and another asks is_sentence_break about a single word and the text after it.
 * The last covers split_clauses, which cuts at punctuation or after a maximum number of words. A
 * change to an abbreviation or white space rule can move results in more than one table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/sentences.h"

namespace sentences_test {

using common::is_sentence_break;
using common::split_clauses;
using common::split_sentences;
using List = std::vector<std::string>;

TEST(SplitSentences, GoldenTable) {
    // A capital after the stop is not enough to split: "Dec. Then" stays whole, while "p.m. The"
    // splits. The danda splits even without a space, but not between digits. A closing quote after
    // the stop goes to the next sentence. Outer white space is trimmed, including U+00A0, while
    // U+3000 inside a sentence is kept.
    const std::pair<const char*, List> cases[] = {
        {"Dr. Smith arrived. He sat down.", {"Dr. Smith arrived.", "He sat down."}},
        {"See Fig. 3 for details. Next we start.", {"See Fig. 3 for details.", "Next we start."}},
        {"Ch. IV explains it. Then we go on.", {"Ch. IV explains it.", "Then we go on."}},
        {"See Eq. (2) below.", {"See Eq. (2) below."}},
        {"It costs 3.50 dollars.", {"It costs 3.50 dollars."}},
        {"Version 2.0 is out.", {"Version 2.0 is out."}},
        {"Item 2.Next", {"Item 2.Next"}},
        {"The U.S.A. is big.", {"The U.S.A. is big."}},
        {"I met J. Smith today.", {"I met J. Smith today."}},
        {"He has a Ph.D. He teaches.", {"He has a Ph.D.", "He teaches."}},
        {"It ended at 5 p.m. The next day was calm.", {"It ended at 5 p.m.", "The next day was calm."}},
        {"It ended at 5 p.m. and then rested.", {"It ended at 5 p.m. and then rested."}},
        {"apples, pears etc. and more", {"apples, pears etc. and more"}},
        {"Mix it, e.g. Salt or sugar.", {"Mix it, e.g. Salt or sugar."}},
        {"Wait... what?", {"Wait... what?"}},
        {"Really?! Yes. ok", {"Really?!", "Yes. ok"}},
        {"It fell. then rose.", {"It fell. then rose."}},
        {"It fell. (Then rose.)", {"It fell.", "(Then rose.)"}},
        {"He wrote .net code. Done.", {"He wrote .net code.", "Done."}},
        {"See vol. 2 now.", {"See vol. 2 now."}},
        {"We met in Dec. Then again.", {"We met in Dec. Then again."}},
        {"नमस्ते। आप कैसे हैं?", {"नमस्ते।", "आप कैसे हैं?"}},
        {"एक।दो॥तीन", {"एक।", "दो॥", "तीन"}},
        {"1।2", {"1।2"}},
        {"He said \u201CHi.\u201D Then he left.", {"He said \u201CHi.", "\u201D Then he left."}},
        {"He said \"Hi.\" Then he left.", {"He said \"Hi.", "\" Then he left."}},
        {"  no mark here  ", {"no mark here"}},
        {"First one. And an unfinished rest", {"First one.", "And an unfinished rest"}},
        {"Done.\u00A0Next\u3000one.", {"Done.", "Next\u3000one."}},
        {"", {}},
        {" \t\n ", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(split_sentences(text), expected) << "text: " << text;
}

// The word is passed with its stop, and the following text with its leading space. When only white
// space follows, the answer is true even for an initial such as "J.".
TEST(IsSentenceBreak, Rules) {
    struct Case {
        const char* word;
        const char* following;
        bool expected;
    };
    // "a.b." counts as dotted initials and blocks the break before " Then". "a..b." has an empty
    // piece and "e.g.h.i." is 8 bytes, so both fall to the general rule, where a capital means a
    // break. A digit, being neither upper nor lower case, also allows one.
    const Case cases[] = {
        {"end.", "", true},            // nothing follows
        {"J.", "   ", true},           // only white space follows
        {"J.", " Smith", false},       // an initial
        {"(Mr.", " Lee", false},       // abbreviation behind a bracket
        {"DEC.", " Then", false},
        {"Inc.", " We", true},
        {"Inc.", " we", false},
        {"Fig.", " x", false},
        {"fig.", " and", false},       // reference word, then the general rule
        {"fig.", " The", true},
        {"U.S.A.", " is", false},      // dotted initials
        {"a.b.", " Then", false},
        {"a..b.", " Then", true},      // an empty piece
        {"e.g.h.i.", " X", true},      // longer than 6 bytes
        {"word.", " 3", true},         // neither upper nor lower
        {"word.", " \u00E9t\u00E9", false},
        {"\u201Cword.", " \u00C9t\u00E9", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_sentence_break(c.word, c.following), c.expected) << c.word << "|" << c.following;
}

TEST(SplitClauses, GoldenTable) {
    // Both inputs end in a space, which must not show up in the expected clauses.
    std::string twenty, seventeen;
    for (int i = 1; i <= 20; ++i) {
        twenty += "w" + std::to_string(i) + " ";
        if (i <= 17) seventeen += "w" + std::to_string(i) + " ";
    }
    // Builds the expected text with single spaces and none at the end: words(17, 20) gives "w17
    // w18 w19 w20".
    auto words = [](int from, int to) {
        std::string out;
        for (int i = from; i <= to; ++i) out += (i > from ? " w" : "w") + std::to_string(i);
        return out;
    };
    // A short rest is not cut off: three words after the comma stand alone, two do not. Twenty
    // words without a mark give 16 and 4, but seventeen stay whole, as one word would be left
    // over. Runs of spaces shrink to one.
    const std::pair<std::string, List> cases[] = {
        {"one two three four, five six seven", {"one two three four,", "five six seven"}},
        {"one two three four, five six", {"one two three four, five six"}},
        {"one, two three", {"one, two three"}},
        {"a b c d\u2014 e f g h; i j k", {"a b c d\u2014", "e f g h;", "i j k"}},
        {twenty, {words(1, 16), words(17, 20)}},
        {seventeen, {words(1, 17)}},
        {"a   b", {"a b"}},
        {"", {}},
        {"   ", {}},
    };
    // With 16 as the last argument, the unmarked text of twenty words is cut after w16.
    for (const auto& [text, expected] : cases) EXPECT_EQ(split_clauses(text, 4, 16), expected) << "text: " << text;
}

}  // namespace sentences_test
