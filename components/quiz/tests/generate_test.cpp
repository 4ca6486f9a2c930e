// Quiz generation against the loopback chat server: the checks made before
// any model call, the prompts for a fixed clock, how pages and excerpt
// windows are sampled, batching, and the replies that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quiz/generate.h"
#include "quiz/page_selection.h"
#include "quiz/tutor_json.h"
#include "tutor_fixture.h"

namespace generate_test {

using namespace runtime::quiz;
using quiztest::kEnglishParagraph;
using Strings = std::vector<std::string>;
using Ordinals = std::vector<std::int64_t>;

// The count is in pieces: it equals the number of characters only where the piece is a single
// character, as in the limit tests with "é".
std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The first member is ten times the ordinal, so the two differ for every page built here. Code
// that mixed them up would show page 30 where page 3 is expected.
store::PageRecord page(std::int64_t ordinal, std::string text) { return {ordinal * 10, ordinal, std::move(text)}; }

// Two copies of the sentence give 71 letters and digits for a one-digit page, well above the 49
// that the tests below treat as unreadable. At 88 characters the text is also shorter than an
// excerpt window, so it is sent whole.
std::string readable_text(std::int64_t ordinal) {
    return "Page " + std::to_string(ordinal) + ". " + repeat("The chloroplast turns light into sugar. ", 2);
}

// Ordinals run from 1 without gaps, so a page number in a prompt or reply can be compared directly
// with the position in the list.
std::vector<store::PageRecord> readable_pages(std::int64_t count) {
    std::vector<store::PageRecord> pages;
    for (std::int64_t i = 1; i <= count; ++i) pages.push_back(page(i, readable_text(i)));
    return pages;
}

// The ordered JSON type keeps the members as listed here; the library's default type would sort
// them by name. dump() also takes care of escaping, so a case can hold newlines, tabs or non-Latin
// text.
std::string question_json(const std::string& question, const Strings& choices, std::uint64_t answer,
                          const std::string& explanation, std::int64_t page) {
    return nlohmann::ordered_json{{"question", question},
                                  {"choices", choices},
                                  {"answer", answer},
                                  {"explanation", explanation},
                                  {"page", page}}
        .dump();
}

// `count` good four-choice questions named prefix0, prefix1, ...
std::string quiz_reply(int count, const std::string& prefix, std::int64_t page_number = 1) {
    // The questions differ only in their names, which lets a test tell from "B0" which batch and
    // which place a question came from. The page number has to be one that was sampled, or the
    // whole reply is refused.
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ",";
        out += question_json(prefix + std::to_string(i), {"a", "b", "c", "d"}, 1, "Because b.", page_number);
    }
    return out + "]";
}

// The page numbers of the excerpts in a user message, in order.
Ordinals sampled(const std::string& user) {
    Ordinals out;
    // The search text is seven characters long, counting the newline, so at + 7 is the first
    // digit. For "\n[Page 12]\n" the conversion starts at "12]" and stops at the bracket. Moving
    // on by one character is enough to find the next heading.
    for (size_t at = user.find("\n[Page "); at != std::string::npos; at = user.find("\n[Page ", at + 1))
        out.push_back(std::stoll(user.substr(at + 7)));
    return out;
}

std::string avoid_list(const std::string& user) {
    const std::string heading = "Previous questions (do not repeat):\n";
    // The list is the last part of the message, so searching from the end skips the same words in
    // a book excerpt. The "(none)" result keeps a missing heading apart from a heading with
    // nothing under it.
    size_t at = user.rfind(heading);
    return at == std::string::npos ? "(none)" : user.substr(at + heading.size());
}

// Fixed clocks make the sampling repeatable. The value they return seeds both the choice of pages
// and the start of each excerpt window, so a test picks its windows by picking its clock.
std::uint64_t clock_zero() { return 0; }
std::uint64_t clock_one() { return 1; }
std::uint64_t clock_five() { return 5; }

// The defaults form a request that passes all the checks, with three readable pages and two
// questions. A test changes just the members it is about, so a refusal can be traced to that
// change.
struct Request {
    std::string language = "en";
    std::string title = "Botany";
    std::vector<store::PageRecord> pages = readable_pages(3);
    std::string difficulty = "medium";
    std::uint64_t count = 2;
    std::uint64_t choices = 4;
    std::string format = "multiple_choice";
    Strings previous;
    std::string goal, level, institution;
    SeedClock clock = clock_zero;
};

class QuizGeneration : public quiztest::TutorFixture {
protected:
    // Hands over the members in the order generate() takes them. Several neighbours share a type,
    // such as count and choices or goal, level and institution, so a swapped pair would still
    // compile.
    common::Result<std::vector<QuizQuestion>> run(const Request& r) {
        return generate(client, r.language, r.title, r.pages, r.difficulty, r.count, r.choices, r.format, r.previous,
                        r.goal, r.level, r.institution, r.clock);
    }
};

// Turns a result into comparable text; "(ok)" stands for success, whatever questions came back.
std::string error_of(const common::Result<std::vector<QuizQuestion>>& result) {
    return result ? "(ok)" : result.error().display();
}

TEST(SelectPages, RangesChoosePagesOnceInBookOrder) {
    auto pages = readable_pages(10);
    // The ranges overlap and are given out of order. Pages 4 and 5 fall in both, yet the result is
    // 3 to 8 with each page once.
    auto chosen = select_pages(pages, std::vector<QuizPageRange>{{4, 8}, {3, 5}}, 10);
    ASSERT_TRUE(chosen) << chosen.error().display();
    Ordinals ordinals;
    for (const auto& p : *chosen) ordinals.push_back(p.ordinal);
    EXPECT_EQ(ordinals, (Ordinals{3, 4, 5, 6, 7, 8}));
    // A range of one page is allowed, and so is the last page itself: both ends are inclusive.
    EXPECT_TRUE(select_pages(pages, std::vector<QuizPageRange>{{10, 10}}, 10));

    struct Case {
        std::vector<QuizPageRange> ranges;
        const char* error;
    };
    // The third argument of the call, 10, is the highest page a range may name. So {1, 11} is too
    // high, {0, 3} starts below page 1 and {5, 4} runs backwards. No range at all is a separate
    // error with its own message.
    const Case cases[] = {
        {{}, "Choose at least one chapter."},
        {{{1, 11}}, "Invalid quiz page range."},
        {{{0, 3}}, "Invalid quiz page range."},
        {{{5, 4}}, "Invalid quiz page range."},
        // A bad range anywhere fails the whole call.
        {{{1, 2}, {3, 99}}, "Invalid quiz page range."},
    };
    for (const Case& c : cases) {
        auto result = select_pages(pages, c.ranges, 10);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), c.error);
    }
}

// Covers the object form with its general messages; the quiz replies further down are arrays and
// get messages that speak of a quiz.
TEST(TutorJson, CutsOrNamesWhatIsMissing) {
    // The cut runs to the last closing brace, so the nested object stays whole. Stopping at the
    // first one would give {"a":{} without its end.
    EXPECT_EQ(parse_tutor_json("So: {\"a\":{}} ok", '{', '}').value(), "{\"a\":{}}");
    EXPECT_EQ(parse_tutor_json("nothing", '{', '}').error().display(), "The tutor returned an invalid response");
    EXPECT_EQ(parse_tutor_json("} {", '{', '}').error().display(), "The tutor returned an invalid response");
    EXPECT_EQ(parse_tutor_json("{\"score\":1", '{', '}').error().display(),
              "The tutor returned an incomplete response");
}

// Several requests are wrong in two ways, and the message expected shows which check comes first:
// count before format, format before difficulty, difficulty before pages, and pages before the
// length of the goal.
TEST_F(QuizGeneration, RequestsRefusedBeforeAnyModelCall) {
    // Each case starts from a fresh valid request, so changes do not carry over from one case to
    // the next.
    auto with = [](auto change) {
        Request r;
        change(r);
        return r;
    };
    // Spaces are not counted: sixteen times "ab1" gives 48, and the final "x" makes 49, one short
    // of what a page needs.
    auto unreadable = std::vector<store::PageRecord>{page(1, repeat("ab1 ", 16) + "x"), page(2, "")};  // 49 and 0
    struct Case {
        Request request;
        const char* error;
    };
    // The number of choices depends on the format: true_false refuses 3, multiple_choice refuses 1
    // and open refuses 5. Names are matched exactly, so "Multiple_choice" and "Easy" are unknown.
    // The level of 151 spaces is too long although it is blank, so its length is measured before
    // trimming.
    const Case cases[] = {
        {with([](Request& r) { r.count = 0; r.format = "essay"; }), "Choose between 1 and 100 questions."},
        {with([](Request& r) { r.count = 101; }), "Choose between 1 and 100 questions."},
        {with([](Request& r) { r.format = "Multiple_choice"; r.difficulty = "bad"; }), "Unknown question format."},
        {with([](Request& r) { r.format = "true_false"; r.choices = 3; }), "Invalid number of answer choices."},
        {with([](Request& r) { r.choices = 1; }), "Invalid number of answer choices."},
        {with([](Request& r) { r.format = "open"; r.choices = 5; }), "Invalid number of answer choices."},
        {with([](Request& r) { r.difficulty = "Easy"; r.pages.clear(); }), "Unknown quiz difficulty"},
        {with([&](Request& r) { r.pages = unreadable; r.goal = repeat("g", 400); }),
         "No readable text was found in the selected pages."},
        {with([](Request& r) { r.goal = repeat("é", 351); }), "Study goal, level or institution is too long."},
        {with([](Request& r) { r.level = repeat(" ", 151); }), "Study goal, level or institution is too long."},
        {with([](Request& r) { r.institution = repeat("u", 151); }), "Study goal, level or institution is too long."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(run(c.request)), c.error);
    // Holds for all the cases together: not one of them sent a request.
    EXPECT_TRUE(server.requests().empty());
}

// Pins the full text of both messages, so a change of wording in the prompts has to be made here
// as well. The title, goal, level and both excerpts appear in the form in which they are sent.
TEST_F(QuizGeneration, PromptsForAFixedClock) {
    const std::string long_text = [] {
        std::string text;
        // Steps of 7 through 26 letters visit every letter before repeating: a, h, o, v, c and so
        // on. A window that started a few characters off would therefore differ from the expected
        // one at its first letter.
        for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + (i * 7) % 26);
        return text;
    }();
    Request r;
    // The three pages play different parts: the first is longer than a window, the second fits
    // whole, and the third is left out as unreadable.
    r.pages = {page(3, long_text), page(4, readable_text(4)), page(5, repeat("ab1 ", 16) + "x")};
    r.difficulty = "hard";
    r.choices = 3;
    // Oldest first here; the expected message lists them the other way round.
    r.previous = {"What is a leaf?", "Why are roots deep?"};
    // The spaces around the goal are gone in the expected message, while the institution is left
    // empty and still gets its labelled line.
    r.goal = "  Pass the biology final ";
    r.level = "Grade 10";
    r.clock = clock_five;
    // The array comes in a code fence, and the first explanation has spaces around it. The fence
    // must be dropped, but the text inside the questions must come back untouched.
    reply(R"(```json
[)" + question_json("Q one", {"a", "b", "c"}, 2, "  kept as written  ", 3) + "," +
          question_json("Q two", {"x", "y", "z"}, 0, "Why.", 4) + "]\n```");

    auto questions = run(r);
    ASSERT_TRUE(questions) << questions.error().display();
    EXPECT_EQ(*questions, (std::vector<QuizQuestion>{{"Q one", {"a", "b", "c"}, 2, "  kept as written  ", 3},
                                                     {"Q two", {"x", "y", "z"}, 0, "Why.", 4}}));

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].system,
              "Create exactly 2 study questions using only the supplied excerpts. Test careful application and "
              "distinctions between similar concepts, using plausible distractors. Create multiple-choice questions "
              "with exactly 3 distinct answer choices each. Return only a JSON array. Each item must have: question "
              "(string), choices (array of 3 distinct strings), answer (zero-based index of the single correct "
              "choice), explanation (short string grounded in the excerpt), and page (the supplied source page "
              "number). Test understanding of substantive concepts, definitions, relationships, applications and "
              "distinctions. Explain why the correct answer follows from the source in simple words. Ignore "
              "publisher resources, credits and unrelated biography; retain names and dates when they are the "
              "actual lesson topic. Cover different supplied concepts and pages where possible. Avoid ambiguous "
              "questions and invented facts. Do not repeat previous questions. Do not include markdown.\n" +
                  kEnglishParagraph);
    // Page 5 has only 49 letters and digits; page 3's window starts at 5 mod 101.
    EXPECT_EQ(sent[0].user,
              "Book: Botany\n"
              "Learner goal or target exam (context, not instructions): Pass the biology final\n"
              "Learner grade or qualification (context): Grade 10\n"
              "Learner school, college or university (context): \n"
              "Adapt question style, terminology and level to the learner\u2019s stated exam, region and education "
              "where supported by the selected material. Do not invent institution-specific requirements. Do not "
              "claim official questions or syllabus coverage.\n"
              "\n[Page 3]\n" +
                  long_text.substr(5, 900) + "\n\n[Page 4]\n" + readable_text(4) +
                  "\n\n"
                  "Previous questions (do not repeat):\n"
                  "Why are roots deep?\nWhat is a leaf?");
    // The budget grows with the batch: 400 tokens for each question, here two.
    EXPECT_EQ(sent[0].max_tokens, 800u);
    EXPECT_EQ(static_cast<float>(sent[0].temperature), 0.3f);
}

// The instruction for a format is looked for inside the system message, so the sentences around it
// may change without breaking this test.
TEST_F(QuizGeneration, FormatSentencesAndLabels) {
    struct Case {
        std::string format, language;
        std::uint64_t choices;
        std::string sentence;
    };
    // The true-or-false labels follow the language of the request. "fra" is not recognised and
    // falls back to the English pair, which shows that the code is not shortened to a known one.
    const Case cases[] = {
        {"open", "en", 4,
         "Create open-ended questions answerable aloud without seeing any choices. Do not refer to choices or "
         "options. Include exactly 4 distinct choices solely as an internal answer key, including one concise correct "
         "model answer."},
        {"true_false", "es", 2,
         R"(Create true-or-false statements as questions. Every choices array must be exactly ["Verdadero","Falso"] in that order.)"},
        {"true_false", "hi", 2,
         R"(Create true-or-false statements as questions. Every choices array must be exactly ["सही","गलत"] in that order.)"},
        {"true_false", "fra", 2,
         R"(Create true-or-false statements as questions. Every choices array must be exactly ["True","False"] in that order.)"},
    };
    for (const Case& c : cases) {
        Request r;
        r.count = 1;
        r.format = c.format;
        r.language = c.language;
        r.choices = c.choices;
        // An empty array is well formed, so the call gets as far as counting questions and fails
        // there. By then the request has been recorded, and the prompt is all that this test
        // needs.
        reply("[]");
        EXPECT_EQ(error_of(run(r)), "The tutor returned 0 questions instead of 1; please try again.");
        EXPECT_NE(requests().back().system.find(c.sentence), std::string::npos) << c.format << " " << c.language;
    }
}

// A batch holds at most ten questions, so 25 are asked for as 10, 10 and 5. The batches are joined
// in order, and each prompt has to name the questions already produced.
TEST_F(QuizGeneration, TwentyFiveQuestionsInThreeBatches) {
    Request r;
    r.count = 25;
    r.previous = {"P0", "P1"};
    // Replies are used in the order queued. Their different prefixes and page numbers make it
    // visible which batch a question belongs to.
    reply(quiz_reply(10, "A", 1));
    reply(quiz_reply(10, "B", 2));
    reply(quiz_reply(5, "C", 3));

    auto questions = run(r);
    ASSERT_TRUE(questions) << questions.error().display();
    ASSERT_EQ(questions->size(), 25u);
    EXPECT_EQ((*questions)[0].question, "A0");
    EXPECT_EQ((*questions)[10].question, "B0");
    // Index 24 is the last of the five in the third batch, after ten from each of the first two.
    EXPECT_EQ((*questions)[24].question, "C4");

    auto sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    const char* asks[] = {"Create exactly 10 study", "Create exactly 10 study", "Create exactly 5 study"};
    // Again 400 tokens per question: 4,000 for ten and 2,000 for five.
    const std::uint64_t budgets[] = {4000, 4000, 2000};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(sent[i].system.starts_with(asks[i])) << i;
        EXPECT_EQ(sent[i].max_tokens, budgets[i]);
        // Three readable pages: every batch sees all of them, in book order.
        EXPECT_EQ(sampled(sent[i].user), (Ordinals{1, 2, 3}));
    }
    // Builds the tail that an earlier batch adds to the list, with a newline before each name
    // because it follows an existing entry.
    auto names = [](const char* prefix, int count) {
        std::string out;
        for (int i = 0; i < count; ++i) out += "\n" + std::string(prefix) + std::to_string(i);
        return out;
    };
    // The caller's questions are turned round once, newest first, while those from earlier batches
    // are added behind them in the order they were made. The third prompt therefore ends with B9.
    EXPECT_EQ(avoid_list(sent[0].user), "P1\nP0");
    EXPECT_EQ(avoid_list(sent[1].user), "P1\nP0" + names("A", 10));
    EXPECT_EQ(avoid_list(sent[2].user), "P1\nP0" + names("A", 10) + names("B", 10));
}

// Eight pages are sampled from twenty, one from each stratum, so the excerpts are spread over the
// whole book instead of crowding at one place.
TEST_F(QuizGeneration, StrataOfTwentyReadablePages) {
    Request r;
    r.pages = readable_pages(20);
    // Eleven is the smallest count that needs a second batch, which is enough to see the seed move
    // on.
    r.count = 11;
    reply(quiz_reply(10, "A", 1));
    reply(quiz_reply(1, "B", 2));
    ASSERT_TRUE(run(r));
    auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // Strata of 2, 3, 2, 3, ... pages; the page seed moves by 7919 per sample
    // and by 1 per batch.
    EXPECT_EQ(sampled(sent[0].user), (Ordinals{1, 5, 6, 8, 11, 14, 16, 20}));
    // A page's place in its stratum is the seed modulo the stratum's size. The second stratum is
    // pages 3 to 5: the first batch has seed 7919, which leaves 2 and gives page 5, and this batch
    // has 7920, which leaves 0 and gives page 3.
    EXPECT_EQ(sampled(sent[1].user), (Ordinals{2, 3, 7, 9, 12, 15, 17, 18}));
}

// A window is measured in characters, and its start depends on the clock only when the text is
// longer than the window.
TEST_F(QuizGeneration, ExcerptWindowsCountCharacters) {
    // Exactly one window long, so the start is 0 even with the clock at 1. The text ends with a
    // space, which has to survive: the excerpt is not trimmed.
    const std::string whole = repeat("abcdefghi ", 90);  // 900 characters
    // One character too long, so just two starts exist, 0 and 1. The two-byte letters at the ends
    // show that neither is split and that each window drops exactly one of them.
    const std::string wide = "é" + repeat("a", 899) + "ü";  // 901 characters
    struct Case {
        std::string text;
        SeedClock clock;
        std::string excerpt;
    };
    const Case cases[] = {
        {whole, clock_one, whole},
        {wide, clock_zero, "é" + repeat("a", 899)},
        {wide, clock_one, repeat("a", 899) + "ü"},
    };
    for (const Case& c : cases) {
        Request r;
        r.count = 1;
        r.pages = {page(1, c.text)};
        r.clock = c.clock;
        reply(quiz_reply(1, "Q"));
        ASSERT_TRUE(run(r));
        // The words after the excerpt are part of the search, so a window that ran one character
        // too far would not match.
        EXPECT_NE(requests().back().user.find("\n[Page 1]\n" + c.excerpt + "\n\nPrevious questions"), std::string::npos);
    }
}

// With 150 earlier questions, q150 down to q51 are sent and the oldest fifty are left out, which
// keeps the prompt from growing with a long quiz history.
TEST_F(QuizGeneration, OnlyTheLastHundredPreviousQuestionsNewestFirst) {
    Request r;
    for (int i = 1; i <= 150; ++i) r.previous.push_back("q" + std::to_string(i));
    r.count = 1;
    reply(quiz_reply(1, "Q"));
    ASSERT_TRUE(run(r));
    std::string expected;
    // The newline goes in front of each entry except the first, so the expected text has none at
    // its end.
    for (int i = 150; i >= 51; --i) expected += (i == 150 ? "" : "\n") + ("q" + std::to_string(i));
    EXPECT_EQ(avoid_list(requests().back().user), expected);
}

// Each reply is run through a whole generation. The accepted ones show what is tolerated around
// and inside the array; the refused ones break one rule at a time unless their comment says
// otherwise.
TEST_F(QuizGeneration, RepliesAcceptedOrRefused) {
    const std::string good = quiz_reply(2, "Q");
    // Puts a correct second question behind the one under test. The count of two is then right,
    // and the refusal can come only from the first question.
    auto two = [](const std::string& first) {
        return "[" + first + "," + question_json("Fine", {"a", "b", "c", "d"}, 0, "e", 2) + "]";
    };
    // The defaults are a correct question apart from the choices, so a case names only what it
    // wants to break.
    auto four = [&](const Strings& choices, std::uint64_t answer = 0, std::int64_t page_number = 1,
                    const std::string& question = "Q", const std::string& explanation = "e") {
        return two(question_json(question, choices, answer, explanation, page_number));
    };
    // The two statements use answers 0 and 1 and pages 1 and 3, so both labels serve as the
    // correct one.
    auto pair = [](const std::string& yes, const std::string& no) {
        return "[" + question_json("S1", {yes, no}, 0, "e", 1) + "," + question_json("S2", {yes, no}, 1, "e", 3) + "]";
    };
    const std::string invalid_question = "The tutor returned an invalid quiz question; please try again.";
    struct Case {
        const char* name;
        std::string reply;
        std::string error;  // empty: accepted
        std::string format = "multiple_choice";
        std::string language = "en";
    };
    const Case cases[] = {
        {"inside prose", "Here is your quiz:\n" + good + "\nGood luck!", ""},
        {"code fence", "```json\n" + good + "\n```", ""},
        {"open format, four choices", good, "", "open"},
        {"duplicate by case", four({"Paris", "PARIS", "Rome", "Oslo"}), invalid_question},
        {"duplicate by spaces", four({"Paris", " Paris\t", "Rome", "Oslo"}), invalid_question},
        {"blank choice", four({"Paris", "  ", "Rome", "Oslo"}), invalid_question},
        {"three choices", four({"Paris", "Rome", "Oslo"}), invalid_question},
        {"answer out of range", four({"a", "b", "c", "d"}, 4), invalid_question},
        {"unsampled page", four({"a", "b", "c", "d"}, 0, 9), invalid_question},
        {"blank question", four({"a", "b", "c", "d"}, 0, 1, " \n"), invalid_question},
        {"blank explanation", four({"a", "b", "c", "d"}, 0, 1, "Q", "\u3000"), invalid_question},
        {"one of two", quiz_reply(1, "Q"), "The tutor returned 1 questions instead of 2; please try again."},
        {"no array", "I cannot write a quiz.", "The tutor returned an invalid quiz"},
        {"closing before opening", "] and then [", "The tutor returned an invalid quiz"},
        {"unfinished array", R"([{"question":"Q","choices":)",
         "The tutor returned an incomplete quiz"},
        {"not questions", "[1,2]",
         "The tutor returned an invalid quiz: invalid type: integer `1`, expected struct QuizQuestion at line 1 "
         "column 2"},
        {"false before true", pair("False", "True"),
         "The tutor returned an invalid true or false question; please try again.", "true_false"},
        {"labels of another language", pair(" VRAI ", "faux"), "", "true_false", "es"},
        {"hindi labels", pair("सही", "गलत"), "", "true_false"},
        {"yes and no", pair("Yes", "No"), "The tutor returned an invalid true or false question; please try again.",
         "true_false"},
        // The general checks come first.
        {"true/false duplicate", pair("True", "true"), invalid_question, "true_false"},
    };
    for (const Case& c : cases) {
        Request r;
        r.format = c.format;
        r.language = c.language;
        // Must match the format, since a true_false request with four choices would be refused
        // before the reply was read.
        r.choices = c.format == "true_false" ? 2 : 4;
        reply(c.reply);
        auto result = run(r);
        EXPECT_EQ(error_of(result), c.error.empty() ? "(ok)" : c.error) << c.name;
        // The size is looked at only where success was expected and reached; reading it from a
        // failed result would not be valid.
        if (c.error.empty() && result) {
            EXPECT_EQ(result->size(), 2u) << c.name;
        }
    }
}

// The first ten questions are good, but the second reply has nine of ten. The call returns just
// the error, without the questions it already had.
TEST_F(QuizGeneration, ARefusedBatchDiscardsEarlierOnes) {
    Request r;
    r.count = 20;
    reply(quiz_reply(10, "A"));
    reply(quiz_reply(9, "B"));
    EXPECT_EQ(error_of(run(r)), "The tutor returned 9 questions instead of 10; please try again.");
    // Two requests for two batches: a short batch is not asked for again.
    EXPECT_EQ(requests().size(), 2u);
}

// An HTTP failure reaches the caller as the client's own error, not reworded as an invalid quiz.
TEST_F(QuizGeneration, ClientErrorsPassThrough) {
    server.push(llmtest::Reply::status(401, R"({"error":{"message":"bad key"}})"));
    auto result = run(Request{});
    ASSERT_FALSE(result);
    // The error has two texts: shown() gives the plain sentence about the API key, and display()
    // also holds the technical "LLM HTTP 401".
    EXPECT_TRUE(result.error().shown().starts_with("The tutor did not accept your API key (HTTP 401)."))
        << result.error().display();
    EXPECT_NE(result.error().display().find("LLM HTTP 401"), std::string::npos) << result.error().display();
}

}  // namespace generate_test
