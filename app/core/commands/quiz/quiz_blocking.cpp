/*
 * Unpacks each request into the arguments of one study tool call and returns that tool's result
 * unchanged, errors included.
 */
#include "commands/quiz/quiz_blocking.h"

#include "quiz/exercise.h"
#include "quiz/generate.h"
#include "quiz/grading.h"

namespace commands {

// The request is taken by value, so its shared client handle keeps the client alive until the call
// returns. The handle must not be null, since it is dereferenced unchecked. Neighbouring strings
// are passed by position, and a swapped pair would still compile.
common::Result<std::vector<runtime::quiz::QuizQuestion>> generate_quiz_blocking(QuizRequest request) {
    return runtime::quiz::generate(*request.client, request.language, request.title, request.pages,
                                   request.difficulty, request.question_count, request.choice_count, request.format,
                                   request.previous_questions, request.study_goal, request.study_level,
                                   request.study_institution);
}

common::Result<runtime::quiz::InterviewFeedback> evaluate_quiz_answer_blocking(GradingRequest request) {
    return runtime::quiz::evaluate_quiz_answer(*request.client, request.language, request.title, request.page,
                                               request.question, request.answer);
}

common::Result<std::string> answer_exercise_blocking(ExerciseRequest request) {
    return runtime::quiz::answer_exercise(*request.client, request.language, request.title, request.page,
                                          request.pages, request.question, request.learner_answer);
}

}  // namespace commands
