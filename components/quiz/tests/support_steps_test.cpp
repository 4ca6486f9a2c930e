// The quiz, interview and exercise steps that decide what the tutor model is
// shown and which of its questions are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "quiz/excerpt_pages.h"
#include "quiz/exercise_number.h"
#include "quiz/interview_steps.h"
#include "quiz/quiz_steps.h"

namespace support_steps_test {

using namespace runtime::quiz;

// Appends whole pieces, so a multi-byte character is never split; the result has times characters
// when the piece is one character, not times bytes.
std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The selected pages are pointers to records held elsewhere, so the caller's page vector must stay
// alive while this reads them.
std::vector<std::int64_t> ordinals(const std::vector<const store::PageRecord*>& pages) {
    std::vector<std::int64_t> out;
    for (const store::PageRecord* page : pages) out.push_back(page->ordinal);
    return out;
}

TEST(ExcerptPages, AlphanumericThresholds) {
    // Punctuation and white space do not count; any script's letters do.
    const std::vector<store::PageRecord> pages{
        {1, 1, repeat("a1 .,!?", 24) + "b"},   // 49 letters and digits
        {2, 2, repeat("a1 .,!?", 25)},         // 50
        {3, 3, repeat("क", 30) + " ।"},        // 30 Devanagari letters
        {4, 4, repeat("क", 29)},
        {5, 5, ""},
    };
    // Pins the quiz limit from both sides: 24 × 2 + 1 = 49 is refused and 25 × 2 = 50 is accepted.
    EXPECT_EQ(ordinals(quiz_pages(pages)), (std::vector<std::int64_t>{2}));
    // The interview limit is lower: 30 passes and 29 does not. The selected pages keep their
    // original order.
    EXPECT_EQ(ordinals(interview_pages(pages)), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(ExcerptPages, WindowsCountCharacters) {
    std::string page;
    // Cycling through the alphabet makes a window that is off by one character differ from the
    // expected text.
    for (int i = 0; i < 1000; ++i) page += static_cast<char>('a' + i % 26);
    EXPECT_EQ(excerpt_window(page, 950, kQuizExcerptChars), page.substr(950));
    EXPECT_EQ(excerpt_window(page, 0, kQuizExcerptChars), page.substr(0, 900));
    // A start at or past the end gives an empty excerpt. std::string::substr would throw for 5000,
    // so the start has to be checked first.
    EXPECT_EQ(excerpt_window(page, 1000, 900), "");
    EXPECT_EQ(excerpt_window(page, 5000, 900), "");

    // Start and length count characters, not bytes: start 1 with length 2 skips 2 bytes and
    // returns the next 3 + 4 = 7.
    const std::string wide = "éक😀ü";  // 2, 3, 4 and 2 bytes
    EXPECT_EQ(excerpt_window(wide, 1, 2), "क😀");
    EXPECT_EQ(excerpt_window(wide, 3, 10), "ü");
    EXPECT_EQ(excerpt_window(wide, 0, 0), "");
}

std::vector<std::string> numbered(const char* prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

TEST(QuizSteps, QuestionsToAvoidNewestFirstThenThisRequest) {
    std::vector<std::string> previous = numbered("p", 150);
    std::vector<std::string> generated = numbered("g", 3);
    std::vector<std::string> avoid = questions_to_avoid(previous, kQuizAvoidLimit, generated);
    // The limit applies to the earlier questions alone: the newest 100, p149 down to p50, plus all
    // 3 from this request. The latter keep their own order.
    ASSERT_EQ(avoid.size(), 103u);
    EXPECT_EQ(avoid.front(), "p149");
    EXPECT_EQ(avoid[99], "p50");
    EXPECT_EQ(std::vector<std::string>(avoid.begin() + 100, avoid.end()), generated);

    EXPECT_EQ(questions_to_avoid({}, kQuizAvoidLimit, generated), generated);
}

TEST(QuizSteps, NormalisedChoicesUseTheFullLowerCaseMapping) {
    // Mapping one character at a time would not do: the capital sigma ending the Greek word
    // becomes the final form ς, and İ becomes i followed by a combining dot. Trimming also covers
    // the ideographic and no-break spaces.
    const std::vector<std::string> choices{"  TRUE \t", "False", "ΑΛΗΘΈΣ", "ПРАВДА", "İ", "\u3000Ja\u00a0"};
    EXPECT_EQ(normalised_choices(choices),
              (std::vector<std::string>{"true", "false", "αληθές", "правда", "i\u0307", "ja"}));
}

TEST(QuizSteps, BatchesAppendInOrder) {
    std::vector<QuizQuestion> collected{{"a"}};
    std::vector<QuizQuestion> batch{{"b"}, {"c"}};
    append_batch(collected, std::move(batch));
    ASSERT_EQ(collected.size(), 3u);
    EXPECT_EQ(collected[1].question, "b");
    EXPECT_EQ(collected[2].question, "c");
    // std::move is only a cast, so the empty batch is something append_batch itself has to bring
    // about.
    EXPECT_TRUE(batch.empty());
}

TEST(InterviewSteps, EarlierQuestionsAndPageNumbers) {
    std::vector<std::string> previous = numbered("q", 45);
    // Replaces the newest entry with an overlong one. It comes first in the result, cut to 500
    // characters, which is 1000 bytes here.
    previous[44] = repeat("é", 700);
    std::vector<std::string> earlier = earlier_interview_questions(previous, kEarlierInterviewLimit);
    ASSERT_EQ(earlier.size(), 40u);
    EXPECT_EQ(earlier[0], repeat("é", 500));
    EXPECT_EQ(earlier[1], "q43");
    EXPECT_EQ(earlier[39], "q5");

    std::vector<std::int64_t> pages = excerpt_page_list({10, -2, 4});
    // Sorted before comparing, so the test does not depend on the order in which the page list is
    // returned.
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<std::int64_t>{-2, 4, 10}));
    EXPECT_EQ(page_numbers_as_text(pages), (std::vector<std::string>{"-2", "4", "10"}));
}

TEST(InterviewSteps, QuestionFilter) {
    auto question = [](std::string text, std::string answer, std::int64_t page) {
        InterviewQuestion q{std::move(text), std::move(answer)};
        q.page = page;
        return q;
    };
    // With pages 3 and 4 allowed, page 7 is out of range and page 0 means no page was given, which
    // is accepted. The last two are dropped under every flag setting, since a question or answer
    // of only white space, no-break space included, counts as blank.
    const std::vector<InterviewQuestion> reply{
        question("On page 7?", "Yes", 7),  question("On page 4?", "Yes", 4), question("No page?", "Yes", 0),
        question("Blank answer", " \n\u00a0", 4), question("\t", "Blank question", 0),
    };
    struct Case {
        bool any_page;
        bool clear_pages;
        std::vector<std::pair<std::string, std::int64_t>> kept;
    };
    // The page check must come before clearing. In the second case page 7 is still dropped;
    // cleared first, it would become 0 and pass.
    const Case cases[] = {
        {false, false, {{"On page 4?", 4}, {"No page?", 0}}},
        {false, true, {{"On page 4?", 0}, {"No page?", 0}}},
        {true, false, {{"On page 7?", 7}, {"On page 4?", 4}, {"No page?", 0}}},
        {true, true, {{"On page 7?", 0}, {"On page 4?", 0}, {"No page?", 0}}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::int64_t>> kept;
        for (const InterviewQuestion& q : filter_interview_questions(reply, {3, 4}, c.any_page, c.clear_pages))
            kept.emplace_back(q.question, q.page);
        EXPECT_EQ(kept, c.kept) << c.any_page << c.clear_pages;
    }
}

TEST(ExerciseNumber, LeadingAsciiDigitsOnly) {
    // The result stays text, so "007" keeps its zeros. Digits of other scripts do not count, and a
    // leading space or letter gives an empty number, because nothing is skipped to find one.
    const std::pair<const char*, const char*> cases[] = {
        {"12b", "12"}, {"Q12", ""}, {"١٢ answer", ""}, {"007. Solve", "007"}, {"", ""}, {" 5", ""},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(exercise_number(text), number) << text;
}

}  // namespace support_steps_test
