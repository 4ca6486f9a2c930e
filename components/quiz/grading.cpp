/*
 * Builds one prompt from the question, its suggested answer, the learner's answer and the source
 * page, and turns the model's JSON reply into a score with feedback. Input is checked before the
 * call; afterwards the reply is cut to its object, read and range-checked. Any step that fails
 * ends the request with an error.
 */
#include "quiz/grading.h"

#include <atomic>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/char_class.h"
#include "common/unicode.h"
#include "quiz/excerpt_pages.h"
#include "quiz/tutor_json.h"
#include "answer/prompts/language_prompt.h"

namespace runtime::quiz {
namespace {

constexpr std::uint32_t kGradingTokens = 500;
constexpr float kGradingTemperature = 0.2f;
constexpr std::uint8_t kTopScore = 100;

constexpr std::string_view kGradingInstruction =
    "You are a study quiz grader. Evaluate the learner's answer against the question and source excerpt, accepting "
    "equivalent correct answers. Give a score from 0 to 100 and concise feedback explaining what was correct, "
    "missing, or could improve. Use the proposed answer as a guide, not as the only acceptable wording. Return JSON "
    "only with integer score and string feedback.";

}  // namespace

common::Result<InterviewFeedback> evaluate_quiz_answer(const llm::Client& client, std::string_view language,
                                                       std::string_view title, const store::PageRecord& page,
                                                       const QuizQuestion& question, std::string_view answer) {
    if (common::trim_unicode_whitespace(answer).empty() || common::count_chars(answer) > kQuizAnswerChars)
        return common::fail("Enter an answer up to 4,000 characters.");
    // Must come before the choices lookup below. It also refuses a question without choices, since
    // 0 >= 0 holds.
    if (question.page != page.ordinal || question.answer >= question.choices.size())
        return common::fail("Invalid quiz question.");

    // Sends the answer's text rather than its index, and the page only from its start up to
    // kSourcePageChars.
    const std::string user = fmt::format("Book: {}\nQuestion: {}\nSuggested answer: {}\nLearner answer: {}\n"
                                         "Source page {}:\n{}",
                                         title, question.question, question.choices[question.answer], answer,
                                         page.ordinal, excerpt_window(page.text, 0, kSourcePageChars));
    const std::vector<llm::Message> messages{
        llm::Message::system(std::string(kGradingInstruction) + "\n" + answer::prompts::language_prompt(language)),
        llm::Message::user(user),
    };
    const std::atomic<bool> never_cancelled{false};
    QD_TRY_ASSIGN(std::string reply, client.complete(messages, kGradingTokens, never_cancelled, kGradingTemperature));

    // The object is a view, not a copy, so reply has to stay alive until it has been read.
    QD_TRY_ASSIGN(std::string_view object, parse_tutor_json(reply, '{', '}'));
    auto feedback = read_interview_feedback(object);
    if (!feedback) return common::fail("The tutor returned invalid quiz feedback", std::move(feedback).error());
    // A score of 100 passes; 101 is refused, not lowered to 100.
    if (feedback->score > kTopScore || common::trim_unicode_whitespace(feedback->feedback).empty())
        return common::fail("The tutor returned incomplete quiz feedback.");
    return std::move(*feedback);
}

}  // namespace runtime::quiz
