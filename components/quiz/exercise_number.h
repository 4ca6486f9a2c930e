// The number an exercise text starts with, to find the exercise's answer in
// the book's answer-key pages.
#pragma once

#include <string>
#include <string_view>

namespace runtime::quiz {

// The ASCII digits at the start of `text` up to the first other character;
// may be empty ("12b" gives "12", "Q12" gives "").
std::string exercise_number(std::string_view text);

}  // namespace runtime::quiz
