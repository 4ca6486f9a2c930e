/*
 * Answers a learner's question in one pass: the query is checked, the assessment-only reply is
 * formatted locally, and only then do the profile, the interview question and its teaching aids go
 * to the model behind a fixed system instruction. Both early returns come before the request, so
 * neither a refused query nor assessment-only mode costs a model call.
 */
#include "quiz/interview_coaching.h"

#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "common/char_class.h"
#include "common/unicode.h"

namespace runtime::quiz {
namespace {

constexpr std::uint32_t kCoachingTokens = 350;
constexpr float kCoachingTemperature = 0.3f;

constexpr std::string_view kCoachingInstruction =
    "You are a warm, supportive, and exceptionally clear interview coach.\n"
    "The candidate is preparing for an interview and asked for guidance or clarification on the current question.\n"
    "CRITICAL COMPREHENSION RULE: If the candidate does not understand or asks for another manner or analogy, explain "
    "the concept from scratch in very simple, intuitive layman terms using a fresh concrete everyday example so they "
    "understand it effortlessly.\n"
    "Give practical advice on how they can confidently communicate this in an interview.\n"
    "Keep your answer conversational, direct, encouraging, and under 130 words so it sounds natural when spoken "
    "aloud.\n"
    "Never repeat the candidate's question back to them, and avoid robotic filler openers (like 'Oh yeah', 'Sure, "
    "let me explain', 'That's a great question'). Dive straight into the clear explanation.";

}  // namespace

common::Result<std::string> coach_interview_question(const llm::Client& client, const InterviewQuestion& question,
                                                     std::string_view query, std::string_view profile,
                                                     bool assessment_only) {
    // Blankness is tested on the trimmed query but length on the query as given, so outer white
    // space counts: 1,999 letters and two spaces make 2,001 and are refused.
    if (common::trim_unicode_whitespace(query).empty() || common::count_chars(query) > kCoachingQueryChars)
        return common::fail("Query is empty or too long.");
    // Only the question text may go into this sentence; the analogy, breakdown or model answer
    // would give away the solution.
    if (assessment_only)
        return fmt::format("The question is: {} You can try an answer or skip it for the review. I will keep the "
                           "solution hidden during this mock interview.",
                           question.question);

    // The query is a format argument, not part of the format string, so braces typed by the
    // learner stay plain text.
    const std::string user = fmt::format(
        "Candidate Profile:\n{}\n\nInterview Question:\n{}\n\nLayman concept breakdown:\n{}\nAnalogy:\n{}\n"
        "Model Answer:\n{}\n\nCandidate asked:\n{}",
        profile, question.question, question.layman_explanation, question.analogy, question.model_answer, query);
    const std::vector<llm::Message> messages{
        llm::Message::system(std::string(kCoachingInstruction)),
        llm::Message::user(user),
    };
    // The client call takes a cancel flag; nothing sets this local one, so the caller waits until
    // the call returns.
    const std::atomic<bool> never_cancelled{false};
    QD_TRY_ASSIGN(std::string reply,
                  client.complete(messages, kCoachingTokens, never_cancelled, kCoachingTemperature));
    return std::string(common::trim_unicode_whitespace(reply));
}

}  // namespace runtime::quiz
