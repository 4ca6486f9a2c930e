/*
 * Small list helpers for quiz generation, each working only on its arguments.
 */
#include "quiz/quiz_steps.h"

#include <iterator>

#include "common/text_case.h"
#include "common/unicode.h"

namespace runtime::quiz {

// The limit bounds the previous questions only: previous a, b, c with limit 2 and generated d, e
// give c, b, d, e.
std::vector<std::string> questions_to_avoid(std::span<const std::string> previous, size_t limit,
                                            std::span<const std::string> generated) {
    std::vector<std::string> avoid;
    for (auto it = previous.rbegin(); it != previous.rend() && avoid.size() < limit; ++it) avoid.push_back(*it);
    avoid.insert(avoid.end(), generated.begin(), generated.end());
    return avoid;
}

// Equal choices are kept, so each position still matches the original list.
std::vector<std::string> normalised_choices(std::span<const std::string> choices) {
    std::vector<std::string> out;
    out.reserve(choices.size());
    for (const std::string& choice : choices) out.push_back(common::full_lower(common::trim_unicode_whitespace(choice)));
    return out;
}

// Moves the strings instead of copying them, then clears the batch so no moved-from questions are
// left in it.
void append_batch(std::vector<QuizQuestion>& collected, std::vector<QuizQuestion>&& batch) {
    collected.insert(collected.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    batch.clear();
}

}  // namespace runtime::quiz
