/*
 * Unpacks each request into one call of the matching study tool and returns that tool's result,
 * value or error, unchanged. Requests arrive by value, so their strings, pages and client stay
 * alive until the call is over, whatever the caller does meanwhile. The client is dereferenced
 * directly, so a request has to carry a non-null one.
 */
#include "commands/interview/interview_blocking.h"

#include "quiz/interview.h"
#include "quiz/interview_coaching.h"
#include "quiz/resume_analysis.h"

namespace commands {

common::Result<std::vector<runtime::quiz::InterviewQuestion>> generate_interview_blocking(InterviewRequest request) {
    return runtime::quiz::generate_interview(*request.client, request.source.title, request.source.pages,
                                             request.profile, request.difficulty, request.question_count,
                                             request.previous_questions);
}

common::Result<std::uint64_t> recommend_interview_count_blocking(InterviewCountRequest request) {
    return runtime::quiz::recommend_interview_count(*request.client, request.source.title, request.source.pages,
                                                    request.profile);
}

// Grading gets the single page the question refers to, whereas generation and counting get the
// whole page list.
common::Result<runtime::quiz::InterviewFeedback> evaluate_interview_blocking(InterviewGradingRequest request) {
    return runtime::quiz::evaluate_interview(*request.client, request.title, request.page, request.profile,
                                             request.difficulty, request.question, request.answer);
}

// No book material is passed here: coaching rests on the question, the query and the profile.
common::Result<std::string> coach_interview_blocking(CoachingRequest request) {
    return runtime::quiz::coach_interview_question(*request.client, request.question, request.query, request.profile,
                                                   request.assessment_only);
}

common::Result<runtime::quiz::ResumeAnalysis> analyze_resume_blocking(ResumeRequest request) {
    return runtime::quiz::analyze_resume(*request.client, request.text);
}

}  // namespace commands
