// Answering a printed textbook exercise, or checking the learner's attempt
// at it, from the pages around the exercise and pages that look like the
// book's answer key. One model call on the caller's thread; nothing is
// stored.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "llm/client.h"
#include "store/pages.h"

namespace runtime::quiz {

inline constexpr size_t kExerciseChars = 4000;
inline constexpr size_t kExerciseAnswerChars = 2000;

// `pages` are all the book's pages; `exercise_page` is the page the
// exercise is printed on. Without `learner_answer` the tutor answers the
// exercise; with one it checks that answer. Gives the tutor's reply text.
common::Result<std::string> answer_exercise(const llm::Client& client, std::string_view language,
                                            std::string_view title, std::int64_t exercise_page,
                                            std::span<const store::PageRecord> pages, std::string_view exercise,
                                            const std::optional<std::string>& learner_answer);

}  // namespace runtime::quiz
