// Cutting a long text into pieces small enough for one tutor request, for
// the requests that cover a whole page range (the inferred outline, the
// study recap). Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::narration {

inline constexpr std::size_t kPromptPieceBytes = 12000;

// Consecutive pieces of at most kPromptPieceBytes bytes that together give
// the whole text back; an empty text gives none. A piece ends before the
// last white space of its window when that stands in the window's second
// half, else at the window's last character boundary. Pieces are not
// trimmed: the white space a piece ends before begins the next one.
std::vector<std::string> split_for_prompt(std::string_view text);

}  // namespace runtime::narration
