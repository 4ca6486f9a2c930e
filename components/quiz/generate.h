// Quiz generation. Short excerpts of the chosen pages go to the tutor model
// in batches of at most ten questions; a batch is taken only when every
// question in it passes strict checks, and any failure ends the whole
// request with a message that invites the learner to try again (nothing is
// repaired or retried). Runs on the caller's thread, one model call per
// batch, and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "llm/client.h"
#include "quiz/records.h"
#include "store/pages.h"

namespace runtime::quiz {

inline constexpr std::uint64_t kMaxQuizQuestions = 100;
inline constexpr std::uint64_t kQuizBatchSize = 10;

// The seed of page and excerpt choice: nanoseconds since the Unix epoch.
using SeedClock = std::uint64_t (*)();
// The system clock in nanoseconds since the Unix epoch; 0 before it.
std::uint64_t unix_nanos();

// Exactly `count` questions over `pages` (in the caller's order), batch by
// batch. `difficulty` is "easy", "medium", "hard", "very_hard" or "max";
// `format` is "multiple_choice" or "open" (2 to 4 choices) or "true_false"
// (2 choices, labelled in the book's output `language`). `previous` are
// questions asked before, the most recent last. The learner's goal, level
// and institution may be empty. Fails before any call on a bad request, and
// with the client's error or the reason a batch was refused.
common::Result<std::vector<QuizQuestion>> generate(const llm::Client& client, std::string_view language,
                                                   std::string_view title, std::span<const store::PageRecord> pages,
                                                   std::string_view difficulty, std::uint64_t count,
                                                   std::uint64_t choice_count, std::string_view format,
                                                   std::span<const std::string> previous, std::string_view goal,
                                                   std::string_view level, std::string_view institution,
                                                   SeedClock clock = unix_nanos);

}  // namespace runtime::quiz
