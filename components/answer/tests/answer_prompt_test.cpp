/*
 * Checks how a study text is shortened to an excerpt and how the answer prompt is assembled from
 * pages, past exchanges, heard lines, a highlight and the question. The excerpt cases build texts
 * from repeated sentences of known length, so the expected window can be computed from byte
 * offsets. The prompt cases share a context that exceeds the history limits, or build small ones
 * to isolate a single limit. Golden comparisons cover whole prompts, while the other cases pin
 * separate pieces and their separators. The last table fixes which follow-up instruction a
 * question's wording and intent select.
 */
#include <gtest/gtest.h>

#include <string>

#include "answer/internal/prompts/texts.h"
#include "answer/prompts/answer_prompt.h"
#include "common/unicode.h"
#include "golden.h"

using answer::Intent;
namespace prompts = answer::prompts;

namespace answer_prompt_test {

std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Shares no word with kQuestion, so filler sentences score nothing, while kTarget matches both
// "mitochondria" and "produce". The byte count feeds the offsets computed below.
const std::string kFiller = "Plain words fill this line. ";  // 28 bytes
const std::string kTarget = "Mitochondria produce energy. ";
const std::string kQuestion = "What do mitochondria produce?";

TEST(Excerpt, ShortTextComesBackUnchanged) {
    // Exactly as long as the first cap, which pins the limit as inclusive.
    std::string text = repeat("a", 400);
    EXPECT_EQ(prompts::excerpt(text, 400, kQuestion), text);
    EXPECT_EQ(prompts::excerpt(text, 5000, kQuestion), text);
}

TEST(Excerpt, FrontCut) {
    std::string text = repeat(kFiller, 30);
    // The cut goes back to the last space before the cap. Fourteen fillers take 392 bytes and
    // "Plain" five more, so the space is at 397 and the excerpt ends in "Plain" plus the marker.
    std::string expected = text.substr(0, text.rfind(' ', 399)) + " [excerpt shortened]";
    // No keyword at all: stop words and short words only.
    EXPECT_EQ(prompts::excerpt(text, 400, "what does this mean?"), expected);
    // The best sentence lies in the first half of the cap.
    std::string early = kTarget + text;
    EXPECT_EQ(prompts::excerpt(early, 400, kQuestion),
              early.substr(0, early.rfind(' ', 399)) + " [excerpt shortened]");
    // No white space after half the cap: cut at the cap.
    EXPECT_EQ(prompts::excerpt(repeat("x", 1000), 400, "x"), repeat("x", 400) + " [excerpt shortened]");
    // The cap never exceeds 1800 bytes, and a cut never splits a character.
    std::string wide = repeat("é", 2000);
    std::string cut = prompts::excerpt(wide, 9000, "nothing");
    EXPECT_EQ(cut, repeat("é", 900) + " [excerpt shortened]");
}

TEST(Excerpt, WindowAroundALateMatch) {
    std::string text = repeat(kFiller, 20) + kTarget + repeat(kFiller, 20);
    // A sentence runs from just after the previous terminator, space included.
    size_t best = 20 * kFiller.size() - 1;
    EXPECT_EQ(prompts::excerpt(text, 400, kQuestion),
              "[excerpt shortened] " + text.substr(best - 100, 400) + " [excerpt shortened]");

    // The text has 589 bytes, so the window from 459 reaches its end with 130 bytes and gets no
    // closing marker.
    std::string at_end = repeat(kFiller, 20) + kTarget;
    EXPECT_EQ(prompts::excerpt(at_end, 400, kQuestion), "[excerpt shortened] " + at_end.substr(best - 100));

    // The window starts on a character boundary.
    std::string accented = repeat("Café crème au lait. ", 30) + kTarget + repeat("Café crème au lait. ", 30);
    std::string window = prompts::excerpt(accented, 401, kQuestion);
    EXPECT_TRUE(common::is_valid_utf8(window));
    EXPECT_TRUE(window.starts_with("[excerpt shortened] "));
    EXPECT_NE(window.find("Mitochondria"), std::string::npos);
}

TEST(Excerpt, SentenceWithMostKeywordsWins) {
    // The first sentence matches one keyword, a later one both.
    std::string text = repeat(kFiller, 8) + "Mitochondria are organelles. " + repeat(kFiller, 12) + kTarget +
                       repeat(kFiller, 20);
    std::string window = prompts::excerpt(text, 400, kQuestion);
    // Searching for the whole of kTarget skips the earlier "Mitochondria are" sentence; the 1
    // steps back to the space that belongs to the match.
    size_t best = text.find(kTarget) - 1;
    EXPECT_EQ(window, "[excerpt shortened] " + text.substr(best - 100, 400) + " [excerpt shortened]");
}

TEST(Excerpt, Keywords) {
    struct Case {
        const char* word;
        bool keyword;
    };
    // Length is counted in characters, not bytes: "éte" has four bytes but three characters and is
    // rejected like "ion", while "cell" passes with four. The longer rejected words are stop
    // words.
    const Case cases[] = {{"cell", true},  {"ion", false},     {"what", false},     {"explain", false},
                          {"organisms", false}, {"please", false}, {"ऊर्जा", true}, {"éte", false}};
    for (const Case& c : cases) EXPECT_EQ(prompts::is_keyword(c.word), c.keyword) << c.word;
}

// Holds more history than a prompt keeps, five exchanges and fourteen heard lines, so that tests
// can see which entries are dropped. The last page is the current one.
prompts::AnswerContext full_context() {
    prompts::AnswerContext context;
    context.title = "Cell Biology Basics";
    context.pages = {
        {"Plant Cells · page 3", "Chloroplasts hold chlorophyll. Mitochondria exist in plant cells too."},
        {"Saved explanation · Cell Biology Basics · page 11", "Earlier we said the nucleus stores DNA."},
        {"Cell Biology Basics · page 12",
         "The cell membrane surrounds every cell. Mitochondria produce energy as ATP."},
    };
    for (int i = 1; i <= 5; ++i)
        context.exchanges.push_back({"question " + std::to_string(i), "reply " + std::to_string(i)});
    // Integer division spreads the lines over pages: 1 to 4 fall on page 10, 5 to 9 on page 11,
    // and 10 to 14 on page 12.
    for (int i = 1; i <= 14; ++i) context.heard.push_back({10 + i / 5, "Heard sentence " + std::to_string(i) + "."});
    context.heard.back().text = repeat("long ", 50);  // cut to 200 characters
    context.highlighted = "Mitochondria produce energy as ATP.";
    return context;
}

TEST(AnswerPrompt, Golden) {
    answer::testing::expect_golden(
        "answer_full", prompts::answer(full_context(), "Can you explain mitochondria like I'm 5 with an analogy?",
                                       Intent::Explain, 120));

    // Only the title is set, so the user text is the student line alone and no instruction follows
    // for Intent::Other.
    prompts::AnswerContext bare;
    bare.title = "Notes";
    prompts::Prompt minimal = prompts::answer(bare, "hello there", Intent::Other, 60);
    answer::testing::expect_golden("answer_minimal", minimal);
    EXPECT_EQ(minimal.user, "Student: hello there");
    // Pins the separators that remain when there are no pages: three line feeds come before the
    // subject rules.
    std::string tail = "\n\n\n" + std::string(prompts::kSubjectRules) + "\n" +
                       std::string(prompts::kAnswerFollowUps) + "\n";
    EXPECT_TRUE(minimal.system.ends_with(tail));
    EXPECT_NE(minimal.system.find("while going through 'Notes'. "), std::string::npos);
    EXPECT_NE(minimal.system.find("answer in at most 60 words;"), std::string::npos);
}

TEST(AnswerPrompt, UserTextKeepsTheLastExchangesAndHeardLines) {
    prompts::Prompt prompt = prompts::answer(full_context(), "why?", Intent::Explain, 80);
    // Of five exchanges the last three stay, so 3 is the oldest one present.
    EXPECT_EQ(prompt.user.find("question 2"), std::string::npos);
    EXPECT_NE(prompt.user.find("Student asked: \"question 3\"\nYou replied: \"reply 3\"\n"), std::string::npos);
    // Of fourteen heard lines the last twelve stay, so the list begins with sentence 3.
    EXPECT_EQ(prompt.user.find("Heard sentence 2."), std::string::npos);
    EXPECT_NE(prompt.user.find("Page 10: Heard sentence 3.\n"), std::string::npos);
    // Forty times "long " is 200 characters, and the space at the end of the cut is kept.
    EXPECT_NE(prompt.user.find("Page 12: " + repeat("long ", 40) + "\n\n"), std::string::npos);
    EXPECT_TRUE(prompt.user.ends_with("Student: why?\nExplain it clearly, step by step."));

    prompts::AnswerContext blank_highlight;
    // A highlight that is present but empty has to act like no highlight and add nothing before
    // the question.
    blank_highlight.highlighted = "";
    EXPECT_EQ(prompts::answer(blank_highlight, "q", Intent::Other, 10).user, "Student: q");
}

TEST(AnswerPrompt, LongRepliesLoseTheirMiddle) {
    prompts::AnswerContext context;
    // 2400 characters but 4800 bytes: the reply is kept whole, so its limit counts characters.
    std::string exact = repeat("é", 2400);
    context.exchanges = {{"a", exact}};
    EXPECT_NE(prompts::answer(context, "q", Intent::Other, 10).user.find("\"" + exact + "\"\n"), std::string::npos);

    // One character over the limit. The first and last 1200 stay, and the single "b" between them
    // gives way to the marker.
    std::string longer = repeat("a", 1200) + "b" + repeat("c", 1200);
    context.exchanges = {{"a", longer}};
    EXPECT_NE(prompts::answer(context, "q", Intent::Other, 10)
                  .user.find("\"" + repeat("a", 1200) + " [middle omitted] " + repeat("c", 1200) + "\"\n"),
              std::string::npos);
}

TEST(AnswerPrompt, ContextBudget) {
    prompts::AnswerContext context;
    std::string big = repeat(kFiller, 100);
    // The last entry is the current page, and its label gains " - current". The others are related
    // pages in the order they are tried.
    context.pages = {{"R1", big}, {"R2", big}, {"R3", big}, {"R4", big}, {"R5", "tiny"}, {"Current", big}};
    prompts::Prompt prompt = prompts::answer(context, "nothing", Intent::Other, 10);
    std::string current_block = "[Current - current]\n" + prompts::excerpt(big, 1800, "nothing") + "\n\n";
    for (const char* label : {"[R1]\n", "[R2]\n", "[R3]\n"})
        EXPECT_NE(prompt.system.find(label), std::string::npos) << label;
    // R4 no longer fits, and R5 is not tried after it.
    EXPECT_EQ(prompt.system.find("[R4]"), std::string::npos);
    EXPECT_EQ(prompt.system.find("[R5]"), std::string::npos);
    size_t start = prompt.system.find("[R1]");
    size_t end = prompt.system.find(current_block) + current_block.size();
    ASSERT_NE(end, std::string::npos);
    // The current block alone takes about 1840 bytes, which leaves the three related blocks
    // roughly 4220 together. They therefore have to be cut shorter than the 1800 bytes allowed for
    // the current page.
    EXPECT_LE(end - start, 6000u + 64);
    EXPECT_EQ(prompt.system.substr(end), "\n" + std::string(prompts::kSubjectRules) + "\n" +
                                             std::string(prompts::kAnswerFollowUps) + "\n");

    // The current page is kept even when it alone fills the budget.
    context.pages = {{"R1", big}, {repeat("L", 5000), big}};
    prompt = prompts::answer(context, "nothing", Intent::Other, 10);
    EXPECT_EQ(prompt.system.find("[R1]"), std::string::npos);
    EXPECT_NE(prompt.system.find("[" + repeat("L", 5000) + " - current]\n"), std::string::npos);
}

// Wording can outrank intent: "under the hood" selects the technical instruction although the
// intent is Explain, and a request for kids wins over the analogy asked for in the same question.
// With Intent::Other the wording alone decides, so "hmm an example" gets the example instruction,
// while "counterexamples" does not because the match is not at the start of the word.
TEST(AnswerPrompt, FollowUpInstruction) {
    struct Case {
        const char* question;
        Intent intent;
        const char* starts;  // empty: no instruction
    };
    const Case cases[] = {
        {"explain it like i'm 5, with an analogy", Intent::Explain, "Explain in a fun, kiddish way"},
        {"Explain it to a five-year-old", Intent::Explain, "Explain in a fun, kiddish way"},
        {"is this for kids?", Intent::Other, "Explain in a fun, kiddish way"},
        {"a simpler analogy please", Intent::Simpler, "Explain it in a genuinely different way, using simple"},
        {"give me a metaphor", Intent::Other, "Explain using a clear, relatable analogy"},
        {"an in-depth look please", Intent::Other, "Explain the deeper technical mechanisms"},
        {"what happens under the hood", Intent::Explain, "Explain the deeper technical mechanisms"},
        // Words are matched from their start: "explain" is not "plain", "kidney" is not "kid".
        {"explain osmosis", Intent::Explain, "Explain it clearly, step by step."},
        {"how do kidneys filter blood", Intent::Explain, "Explain it clearly, step by step."},
        {"for instance?", Intent::Example, "Answer with a fresh, concrete real-world example."},
        {"rephrase that", Intent::Simpler, "Explain it in a genuinely different way, using the analogy"},
        {"what does ATP mean", Intent::Define, "Give the definition the student requested"},
        {"why does this matter", Intent::WhyMatters, "Explain why this matters"},
        {"hmm an example", Intent::Other, "Answer with a fresh, concrete real-world example."},
        {"skip", Intent::Skip, ""},
        {"counterexamples are fun", Intent::Other, ""},
    };
    for (const Case& c : cases) {
        std::string_view got = prompts::follow_up_instruction(c.question, c.intent);
        // Needs its own branch, because starts_with("") holds for every string and would accept an
        // unwanted instruction.
        if (std::string_view(c.starts).empty())
            EXPECT_TRUE(got.empty()) << c.question << ": " << got;
        else
            EXPECT_TRUE(got.starts_with(c.starts)) << c.question << ": " << got;
    }
}

}  // namespace answer_prompt_test
