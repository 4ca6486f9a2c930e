/*
 * Feeds hand-written strings to text_looks_corrupted and text_layer_is_usable and compares the
 * verdicts on both sides of their limits. The first condemns a text from two bad characters, two
 * glyph ids or a box-drawing page on, while the second forgives a small share of unmapped glyphs
 * in a text with enough words. Each table row carries a reason that is printed when its
 * expectation fails, so one run reports every failing row.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingest/text_quality.h"

namespace text_quality_test {

using ingest::text_looks_corrupted;

std::string repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Bad characters and glyph ids are counted apart, each with a limit of two. Both spellings of a
// glyph id share one count, so "(cid:1) /CID+2" reaches 2. The legacy prefix is condemned by its
// own two U+FFFD, whatever follows it.
TEST(TextQuality, MarkersAndBadCharacters) {
    // The literal "a\x01" "b\x1F" is in two pieces because a hex escape swallows every hex digit
    // after it, and b is one.
    struct Case {
        std::string text;
        bool corrupted;
        const char* why;
    } cases[] = {
        {"", false, "empty"},
        {"A clean sentence of English text.", false, "clean English"},
        {"भारत एक विशाल देश है।", false, "clean Hindi"},
        {std::string(ingest::kUnreadablePageMarker), true, "unreadable-page marker"},
        {std::string(ingest::kUnconvertedLegacyPrefix) + "Hkkjr", true, "unconverted-legacy prefix"},
        {"one \xEF\xBF\xBD only", false, "a single U+FFFD"},
        {"\xE2\x96\xA1 and \xE2\x96\xA1", true, "two U+25A1"},
        {"\xEE\x80\x80\xEF\xA3\xBF", true, "private use U+E000 and U+F8FF"},
        {"a\x01" "b\x1F", true, "control characters"},
        {"tab\tline\nfeed\r\x0B\x0C", false, "white-space controls"},
        {"\xC2\x85\xC2\x85", false, "U+0085 is not bad"},
        {"\xC2\x80\xC2\x9F", true, "C1 controls"},
        {"x \x7F\x7F", true, "two DEL"},
        {"word (cid:12) word (cid:13)", true, "two cid runs"},
        {"word (cid:12) word", false, "one cid run"},
        {"/CID+12 /CID+13", true, "two CID+ runs"},
        {"(cid:1) /CID+2", true, "one of each"},
        {"\xFF\xFE", true, "invalid UTF-8 reads as U+FFFD"},
        {"Hkkjr ,d fo'kky ns'k gS vkSj ;gk¡ dh Hkk\"kk fgUnh gSA", true, "Kruti Dev glyph text"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_looks_corrupted(c.text), c.corrupted) << c.why;
}

TEST(TextQuality, BoxDrawingRuns) {
    // Three bytes but one code point, so a run of 30 counts as 30 visible characters.
    const std::string box = "\xE2\x94\x80";  // U+2500
    // 30 box characters in one run among 100 visible characters.
    EXPECT_TRUE(text_looks_corrupted(repeat("a", 70) + repeat(box, 30)));
    // The same 30 in runs of at most 5 fall through to the legacy test.
    EXPECT_FALSE(text_looks_corrupted(repeat("a", 70) + repeat(repeat(box, 5) + " ", 6)));
    // The spaces end each run but are not visible characters, so this is again 30 boxes in 100.
    // Only the longest run has grown, from 5 to 6, and it must exceed 5.
    EXPECT_TRUE(text_looks_corrupted(repeat("a", 70) + repeat(repeat(box, 6) + " ", 5)));
    // A long run is tolerated on a page where boxes are under a fifth of the text.
    EXPECT_FALSE(text_looks_corrupted(repeat("a", 200) + repeat(box, 30)));
    // Fewer than 24 box characters never count as a box page.
    EXPECT_FALSE(text_looks_corrupted(repeat(box, 23)));
    // Exactly 24 meets the minimum, and 5 * 24 >= 24 meets the share.
    EXPECT_TRUE(text_looks_corrupted(repeat(box, 24)));
    // Dingbats at the top of the range count too.
    EXPECT_TRUE(text_looks_corrupted(repeat("\xE2\x9E\xBF", 24)));  // U+27BF
}

// Past the two-glyph limit, a text stays usable only if twenty times its unusable glyphs is less
// than its glyph count. Four symbols in the long prose give 80 against over 1400, while "word"
// plus a symbol, 100 times, gives 2000 against 500. Each "(cid:12)" counts as one glyph rather
// than eight characters, so the ids-only row has 120 glyphs, all unusable. Box pages and Kruti Dev
// text are refused before any share is worked out.
TEST(TextQuality, ATextLayerWithAFewUnmappedSymbolsIsStillUsable) {
    const std::string pua = "\xEF\xA3\xB9";  // U+F8F9, a formula's bracket piece
    const std::string prose = repeat("The integral of the function is taken over the interval. ", 30);  // 270 words
    struct Case {
        std::string text;
        bool usable;
        const char* why;
    } cases[] = {
        {"", true, "empty"},
        {prose, true, "clean"},
        {prose + pua + "x" + pua + " " + pua + pua, true, "a page of words with four symbols in a formula"},
        {std::string(ingest::kUnreadablePageMarker), false, "unreadable-page marker"},
        {"seven words " + pua + " of a short page " + pua + " here", false, "too few words"},
        {repeat("word" + pua + " ", 100), false, "one glyph in five unmapped"},
        {repeat("(cid:12)(cid:40)(cid:7) ", 40), false, "glyph ids only"},
        {"Hkkjr ,d fo'kky ns'k gS vkSj ;gk¡ dh Hkk\"kk fgUnh gSA", false, "Kruti Dev glyph text"},
        {repeat("\xE2\x94\x80", 30) + " " + prose.substr(0, 40), false, "box drawing"},
    };
    for (const auto& c : cases) EXPECT_EQ(ingest::text_layer_is_usable(c.text), c.usable) << c.why;
}

}  // namespace text_quality_test
