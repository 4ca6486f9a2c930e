// Grading a quiz answer and answering a textbook exercise against the
// loopback chat server: refusals before the call, the prompts, which pages
// are sent, and the replies that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quiz/exercise.h"
#include "quiz/grading.h"
#include "tutor_fixture.h"

namespace grading_test {

using namespace runtime::quiz;
using quiztest::kEnglishParagraph;

// The count is in pieces, not bytes: "é" takes two bytes in UTF-8, so 4,000 of them make 8,000
// bytes. That lets the length tests tell a limit in characters from one in bytes.
std::string repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The first field is kept different from the ordinal: page 4 carries 104 there. Code that printed
// or compared the first field in place of the ordinal would fail the expected prompts.
store::PageRecord page(std::int64_t ordinal, std::string text) { return {ordinal + 100, ordinal, std::move(text)}; }

// The answer is an index into the three options, so 0 selects "Sugar" and 2 is the last valid
// value. The page, 4, has to equal the ordinal of the fixture's source page, or grading refuses
// the question.
const QuizQuestion kQuestion{"What do leaves make?", {"Sugar", "Salt", "Sand"}, 0, "Photosynthesis.", 4};

class QuizGrading : public quiztest::TutorFixture {
protected:
    // Reads the source member at call time, so a test can change its text first. A reply has to be
    // queued beforehand for a call that is expected to reach the server.
    common::Result<InterviewFeedback> grade(const std::string& answer, const QuizQuestion& question = kQuestion) {
        return evaluate_quiz_answer(client, "en", "Botany", source, question, answer);
    }
    store::PageRecord source = page(4, "Leaves make sugar from light.");
};

// Turns success into "(ok)", so one comparison covers both outcomes and a failed check prints the
// actual error text.
template <class T>
std::string error_of(const common::Result<T>& result) {
    return result ? "(ok)" : result.error().display();
}

TEST_F(QuizGrading, PromptAndFeedback) {
    // The text is 6,003 characters long. The expected prompt ends after the 6,000 x's, so a "CUT"
    // that slipped through would break the exact comparison.
    source.text = repeat("x", 6000) + "CUT";
    // The JSON object sits between two sentences, so the grader has to pick it out of the prose
    // before parsing. The spaces inside the feedback must survive, although feedback made only of
    // spaces is refused elsewhere.
    reply("Here is my grading: {\"score\":80,\"feedback\":\"  Mostly right.  \"} Thanks!");
    auto feedback = grade(" sugar, mostly ");
    ASSERT_TRUE(feedback) << feedback.error().display();
    EXPECT_EQ(*feedback, (InterviewFeedback{80, "  Mostly right.  "}));

    auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].system,
              "You are a study quiz grader. Evaluate the learner's answer against the question and source excerpt, "
              "accepting equivalent correct answers. Give a score from 0 to 100 and concise feedback explaining what "
              "was correct, missing, or could improve. Use the proposed answer as a guide, not as the only acceptable "
              "wording. Return JSON only with integer score and string feedback.\n" +
                  kEnglishParagraph);
    // The suggested answer is the option text looked up by index, not the index itself. The
    // learner's answer goes out with its outer spaces: trimming serves only the check for a blank
    // answer.
    EXPECT_EQ(sent[0].user, "Book: Botany\nQuestion: What do leaves make?\nSuggested answer: Sugar\n"
                            "Learner answer:  sugar, mostly \nSource page 4:\n" +
                                repeat("x", 6000));
    EXPECT_EQ(sent[0].max_tokens, 500u);
    // Comparing as float accepts both 0.2 and the nearest float written out in double precision;
    // as doubles those two values differ.
    EXPECT_EQ(static_cast<float>(sent[0].temperature), 0.2f);
}

TEST_F(QuizGrading, RefusedBeforeTheCall) {
    QuizQuestion past_end = kQuestion;
    // With three options the valid indexes are 0 to 2, so 3 is the first one past the end.
    past_end.answer = 3;
    QuizQuestion other_page = kQuestion;
    other_page.page = 5;
    EXPECT_EQ(error_of(grade(" \t\n")), "Enter an answer up to 4,000 characters.");
    EXPECT_EQ(error_of(grade(repeat("é", 4001))), "Enter an answer up to 4,000 characters.");
    EXPECT_EQ(error_of(grade("Sugar", past_end)), "Invalid quiz question.");
    EXPECT_EQ(error_of(grade("Sugar", other_page)), "Invalid quiz question.");
    // Has to come before the accepted answer below, which does send a request. Without this check
    // a refusal made only after the model call would go unnoticed.
    EXPECT_TRUE(server.requests().empty());

    reply(R"({"score":100,"feedback":"Full marks."})");
    EXPECT_EQ(error_of(grade(repeat("é", 4000))), "(ok)");
}

TEST_F(QuizGrading, RepliesRefused) {
    struct Case {
        const char* reply;
        const char* error;
    };
    // Two layers refuse scores: 101 fits an 8-bit integer but exceeds 100, while 300 already fails
    // as a number type. The column is where the bad value ends: {"score": takes 9 characters, so
    // 300 ends at 12 and "high" with its quotes at 15. Text without a brace is invalid; an opened
    // but unclosed object is incomplete.
    const Case cases[] = {
        {R"({"score":101,"feedback":"Too kind."})", "The tutor returned incomplete quiz feedback."},
        {R"({"score":100,"feedback":"   "})", "The tutor returned incomplete quiz feedback."},
        {R"({"score":300,"feedback":"x"})",
         "The tutor returned invalid quiz feedback: invalid value: integer `300`, expected u8 at line 1 column 12"},
        {R"({"score":"high","feedback":"x"})",
         "The tutor returned invalid quiz feedback: invalid type: string \"high\", expected u8 at line 1 column 15"},
        {"I would give it a pass.", "The tutor returned an invalid response"},
        {R"({"score":70,"feedback":"cut off)", "The tutor returned an incomplete response"},
    };
    for (const Case& c : cases) {
        reply(c.reply);
        EXPECT_EQ(error_of(grade("Sugar")), c.error) << c.reply;
    }
}

class Exercises : public quiztest::TutorFixture {
protected:
    // Without an answer the exercise is solved; with one, the learner's answer is checked. A reply
    // is queued on each call, so this helper suits only calls that reach the server; the refusal
    // tests call answer_exercise directly.
    common::Result<std::string> ask(std::int64_t exercise_page, const std::string& exercise,
                                    const std::optional<std::string>& answer = std::nullopt) {
        reply("Here is the answer.");
        return answer_exercise(client, "en", "Algebra", exercise_page, pages, exercise, answer);
    }
    // The headings of the excerpts sent, in order.
    std::vector<std::string> headings() {
        std::vector<std::string> out;
        const std::string user = requests().back().user;
        // The search hits the newline, so the heading starts one further on and the length runs
        // through the closing bracket. For "\n[PDF page 1]" at 0 the bracket is at 12, giving 12
        // characters. Page texts must not start a line with "[", or they would be taken for
        // headings.
        for (size_t at = user.find("\n["); at != std::string::npos; at = user.find("\n[", at + 1))
            out.push_back(user.substr(at + 1, user.find(']', at) - at));
        return out;
    }
    // Pages 4 to 7 mention answers or solutions in differing case and wording, and each contains
    // "4." somewhere. Page 2 also contains "4." but no such word, so it is not a key page.
    std::vector<store::PageRecord> pages = {
        page(1, "Chapter 1. Numbers."),
        page(2, "Exercises: 4. Add two and two."),
        page(3, "More practice."),
        page(4, "ANSWER KEY 4. Four."),
        page(5, "SOLUTIONS: 14. Fourteen."),
        page(6, "Answers to exercises 4. Again four."),
        page(7, "Solutions 4. Yet another key."),
    };
};

TEST_F(Exercises, NearbyPagesAroundTheFirstAndTheLast) {
    // The window is the page before, the page itself and the page after, clipped to the pages that
    // exist. These exercises carry no number, so the key pages stay out even though they are in
    // the list.
    ASSERT_TRUE(ask(1, "Explain numbers."));
    EXPECT_EQ(headings(), (std::vector<std::string>{"[PDF page 1]", "[PDF page 2]"}));
    ASSERT_TRUE(ask(7, "Explain keys."));
    EXPECT_EQ(headings(), (std::vector<std::string>{"[PDF page 6]", "[PDF page 7]"}));
}

TEST_F(Exercises, AnswerKeyPages) {
    // "4." also matches "14." on page 5; page 4 is nearby and is sent once
    // under its nearby heading, still taking one of the three places, so
    // page 7 is left out.
    ASSERT_TRUE(ask(3, "4. Add two and two."));
    EXPECT_EQ(headings(), (std::vector<std::string>{"[PDF page 2]", "[PDF page 3]", "[PDF page 4]",
                                                    "[Possible answer key, PDF page 5]",
                                                    "[Possible answer key, PDF page 6]"}));
    // Leading spaces and a closing parenthesis are accepted around the number, and it still
    // matches the "4." printed on the pages. None of the nearby pages is a key here, so pages 4, 5
    // and 6 fill the three places and page 7 is left out.
    ASSERT_TRUE(ask(2, "  4) Add two and two."));
    EXPECT_EQ(headings(), (std::vector<std::string>{"[PDF page 1]", "[PDF page 2]", "[PDF page 3]",
                                                    "[Possible answer key, PDF page 4]",
                                                    "[Possible answer key, PDF page 5]",
                                                    "[Possible answer key, PDF page 6]"}));
    // No leading number: no answer key is searched.
    ASSERT_TRUE(ask(2, "Q4. Add two and two."));
    EXPECT_EQ(headings(), (std::vector<std::string>{"[PDF page 1]", "[PDF page 2]", "[PDF page 3]"}));
}

TEST_F(Exercises, PromptsOfBothModes) {
    // One character over the excerpt limit: only 6,000 of the 6,001 y's may appear. Page 10
    // contains the exercise number but no word marking a key, so it is sent only as a nearby page.
    pages = {page(9, repeat("y", 6001)), page(10, "Exercise 1. Solve x.")};
    ASSERT_TRUE(ask(10, "1. Solve x."));
    auto sent = requests().back();
    EXPECT_EQ(sent.system,
              "You are Quorindel, a patient tutor. Answer the printed textbook exercise using the supplied book "
              "excerpts. Prefer an answer-key excerpt when one is supplied, but explain it in clear language. If the "
              "excerpts do not support a reliable answer, say what is missing instead of guessing. Do not claim your "
              "wording is the official answer key unless the source explicitly shows it. Keep the response suitable "
              "to read aloud.\n" +
                  kEnglishParagraph);
    EXPECT_EQ(sent.user, "Book: Algebra\nExercise on PDF page 10:\n1. Solve x.\n\nRelevant book excerpts:\n"
                         "\n[PDF page 9]\n" +
                             repeat("y", 6000) + "\n\n[PDF page 10]\nExercise 1. Solve x.\n");
    EXPECT_EQ(sent.max_tokens, 500u);
    EXPECT_EQ(static_cast<float>(sent.temperature), 0.2f);

    auto checked = ask(10, "1. Solve x.", " x = 2 ");
    ASSERT_TRUE(checked);
    EXPECT_EQ(*checked, "Here is the answer.");
    // Requests accumulate across calls, so the copy has to be refreshed to see the second prompt.
    // The learner's answer keeps its outer spaces and comes before the excerpts.
    sent = requests().back();
    EXPECT_TRUE(sent.system.starts_with("You are Quorindel, a patient tutor. Check the learner's answer to the "
                                        "printed textbook exercise using only the supplied book excerpts. Say "
                                        "briefly what is right or missing, then give a clear model answer grounded "
                                        "in the excerpts."));
    EXPECT_TRUE(sent.user.starts_with("Book: Algebra\nExercise on PDF page 10:\n1. Solve x.\n\nLearner's answer:\n"
                                      " x = 2 \n\nRelevant book excerpts:\n\n[PDF page 9]\n"));
}

TEST_F(Exercises, Refusals) {
    EXPECT_EQ(error_of(answer_exercise(client, "en", "A", 2, pages, "  ", std::nullopt)),
              "Exercise question is empty or too long.");
    EXPECT_EQ(error_of(answer_exercise(client, "en", "A", 2, pages, repeat("q", 4001), std::nullopt)),
              "Exercise question is empty or too long.");
    // An empty string is still a supplied answer, so it is refused, whereas nullopt asks for a
    // solution. An answer of 2,001 characters is too long, while an exercise may be longer than
    // that and is refused here at 4,001.
    EXPECT_EQ(error_of(answer_exercise(client, "en", "A", 2, pages, "1. Q", std::string())),
              "Enter an answer up to 2,000 characters.");
    EXPECT_EQ(error_of(answer_exercise(client, "en", "A", 2, pages, "1. Q", repeat("a", 2001))),
              "Enter an answer up to 2,000 characters.");
    // The window around page 2 holds only whitespace. Page 8 has text but lies outside it, and
    // "What?" has no leading number that would start a key search, so nothing is left to send.
    std::vector<store::PageRecord> blank = {page(1, " \n"), page(2, ""), page(3, "\t"), page(8, "4. key solutions")};
    EXPECT_EQ(error_of(answer_exercise(client, "en", "A", 2, blank, "What?", std::nullopt)),
              "The source text for this exercise is unavailable.");
    EXPECT_TRUE(server.requests().empty());

    // A blank reply is the tutor's failure.
    server.push(llmtest::Reply::pieces({"  \n "}));
    auto blank_reply = answer_exercise(client, "en", "A", 2, pages, "1. Q", std::nullopt);
    ASSERT_FALSE(blank_reply);
    EXPECT_EQ(blank_reply.error().shown(), "The tutor sent an empty reply. If it keeps happening, choose another tutor model");
}

}  // namespace grading_test
