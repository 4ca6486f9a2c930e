// Steps of quiz generation that decide what the tutor model is told: the
// questions it must not repeat, the comparison of true/false choices, and
// how checked batches are collected.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "quiz/records.h"

namespace runtime::quiz {

inline constexpr size_t kQuizAvoidLimit = 100;

// The last `limit` previous questions, newest first, then the questions
// generated so far in this request in the order they were generated.
std::vector<std::string> questions_to_avoid(std::span<const std::string> previous, size_t limit,
                                            std::span<const std::string> generated);

// Each choice trimmed of white space and lower-cased with the full Unicode
// mapping, in order.
std::vector<std::string> normalised_choices(std::span<const std::string> choices);

// Appends a batch that passed every check, in its order.
void append_batch(std::vector<QuizQuestion>& collected, std::vector<QuizQuestion>&& batch);

}  // namespace runtime::quiz
