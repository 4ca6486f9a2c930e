// The blocking-pool bodies of the quiz and exercise commands. Each owns its
// inputs (copied out of the library while the locks were held) and a shared
// handle on the session's tutor client, and runs its study tool once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "llm/client.h"
#include "quiz/records.h"
#include "store/pages.h"

namespace commands {

struct QuizRequest {
    std::shared_ptr<const llm::Client> client;
    std::string language;
    std::string title;
    std::vector<store::PageRecord> pages;  // the selected pages
    std::string difficulty;
    std::uint64_t question_count = 0;
    std::uint64_t choice_count = 0;
    std::string format;
    std::vector<std::string> previous_questions;
    std::string study_goal;  // empty when not given
    std::string study_level;
    std::string study_institution;
};

struct GradingRequest {
    std::shared_ptr<const llm::Client> client;
    std::string language;
    std::string title;
    store::PageRecord page;  // the question's source page
    runtime::quiz::QuizQuestion question;
    std::string answer;
};

struct ExerciseRequest {
    std::shared_ptr<const llm::Client> client;
    std::string language;
    std::string title;
    std::int64_t page = 0;  // where the exercise is printed
    std::vector<store::PageRecord> pages;  // all pages of the book
    std::string question;
    std::optional<std::string> learner_answer;
};

common::Result<std::vector<runtime::quiz::QuizQuestion>> generate_quiz_blocking(QuizRequest request);
common::Result<runtime::quiz::InterviewFeedback> evaluate_quiz_answer_blocking(GradingRequest request);
common::Result<std::string> answer_exercise_blocking(ExerciseRequest request);

}  // namespace commands
