// Steps of interview generation: the excerpt pages named in the prompt, the
// earlier questions it must not repeat, and which questions of a reply are
// kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "quiz/records.h"

namespace runtime::quiz {

inline constexpr size_t kEarlierInterviewLimit = 40;
inline constexpr size_t kEarlierInterviewChars = 500;

// The distinct page numbers of the chosen excerpts as a list.
std::vector<std::int64_t> excerpt_page_list(const std::set<std::int64_t>& pages);

// Each number in decimal, in order.
std::vector<std::string> page_numbers_as_text(std::span<const std::int64_t> pages);

// The last `limit` previously asked questions, newest first, each cut to its
// first 500 characters.
std::vector<std::string> earlier_interview_questions(std::span<const std::string> previous, size_t limit);

// Drops questions whose question or model answer is blank and, unless
// `any_page`, those naming a page other than 0 that is not an excerpt page;
// with `clear_pages` the kept questions get page 0. Order is kept.
std::vector<InterviewQuestion> filter_interview_questions(std::vector<InterviewQuestion> questions,
                                                          const std::set<std::int64_t>& excerpt_pages, bool any_page,
                                                          bool clear_pages);

}  // namespace runtime::quiz
