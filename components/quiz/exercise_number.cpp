/*
 * Counts the leading ASCII digits and returns that prefix as text, keeping any leading zeros.
 */
#include "quiz/exercise_number.h"

namespace runtime::quiz {

std::string exercise_number(std::string_view text) {
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    return std::string(text.substr(0, digits));
}

}  // namespace runtime::quiz
