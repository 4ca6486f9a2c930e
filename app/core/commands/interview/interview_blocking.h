// The blocking-pool bodies of the interview commands. Each owns its inputs
// (copied out of the library while the locks were held) and a shared handle
// on the session's tutor client, and runs its study tool once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "llm/client.h"
#include "quiz/records.h"
#include "store/pages.h"

namespace commands {

// The interview's source material: a book's title and all its pages, or
// "Interview practice" and no pages when no book is chosen.
struct InterviewSource {
    std::string title;
    std::vector<store::PageRecord> pages;
};

struct InterviewRequest {
    std::shared_ptr<const llm::Client> client;
    InterviewSource source;
    std::string profile;
    std::string difficulty;
    std::uint64_t question_count = 0;
    std::vector<std::string> previous_questions;
};

struct InterviewCountRequest {
    std::shared_ptr<const llm::Client> client;
    InterviewSource source;
    std::string profile;
};

struct InterviewGradingRequest {
    std::shared_ptr<const llm::Client> client;
    std::string title;
    store::PageRecord page;  // the question's source page; empty without a book
    std::string profile;
    std::string difficulty;
    runtime::quiz::InterviewQuestion question;
    std::string answer;
};

struct CoachingRequest {
    std::shared_ptr<const llm::Client> client;
    runtime::quiz::InterviewQuestion question;
    std::string query;
    std::string profile;
    bool assessment_only = false;
};

struct ResumeRequest {
    std::shared_ptr<const llm::Client> client;
    std::string text;
};

common::Result<std::vector<runtime::quiz::InterviewQuestion>> generate_interview_blocking(InterviewRequest request);
common::Result<std::uint64_t> recommend_interview_count_blocking(InterviewCountRequest request);
common::Result<runtime::quiz::InterviewFeedback> evaluate_interview_blocking(InterviewGradingRequest request);
common::Result<std::string> coach_interview_blocking(CoachingRequest request);
common::Result<runtime::quiz::ResumeAnalysis> analyze_resume_blocking(ResumeRequest request);

}  // namespace commands
