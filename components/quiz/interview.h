// Mock job interviews from the learner's profile (resume, role, skills, job
// description) and, when a book is chosen, from its pages: how many
// questions suit one session, the questions themselves with a model answer
// and teaching aids, and the grading of one answer. Each call makes one
// tutor model request on the caller's thread, keeps nothing and cannot be
// cancelled. The prompts carry no output-language paragraph.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "llm/client.h"
#include "quiz/generate.h"
#include "quiz/records.h"
#include "store/pages.h"

namespace runtime::quiz {

inline constexpr std::uint64_t kMaxInterviewQuestions = 15;
inline constexpr std::uint64_t kMinRecommendedQuestions = 4;
inline constexpr size_t kProfileChars = 30000;

// Between 1 and 15 questions over `pages` (possibly none; then from the
// profile alone, every question on page 0). `difficulty` is one of "easy",
// "medium", "hard", "very_hard", "max", "mixed", "madman". `previous` are
// questions asked before, the most recent last. A reply that is not one
// readable array is salvaged object by object; fewer usable questions than
// asked are accepted only when at least half of three or more are left.
common::Result<std::vector<InterviewQuestion>> generate_interview(const llm::Client& client, std::string_view title,
                                                                  std::span<const store::PageRecord> pages,
                                                                  std::string_view profile,
                                                                  std::string_view difficulty, std::uint64_t count,
                                                                  std::span<const std::string> previous,
                                                                  SeedClock clock = unix_nanos);

// The tutor's advice on how many questions (4 to 15) suit one session, from
// the profile and up to 100,000 characters spread over all of `pages`.
common::Result<std::uint64_t> recommend_interview_count(const llm::Client& client, std::string_view title,
                                                        std::span<const store::PageRecord> pages,
                                                        std::string_view profile);

// Grades `answer` against `page`, the page the question names (any page for
// a question on page 0). Fails before the call on a blank or overlong
// answer, overlong inputs, a page mismatch or an unknown difficulty.
common::Result<InterviewFeedback> evaluate_interview(const llm::Client& client, std::string_view title,
                                                     const store::PageRecord& page, std::string_view profile,
                                                     std::string_view difficulty, const InterviewQuestion& question,
                                                     std::string_view answer);

}  // namespace runtime::quiz
