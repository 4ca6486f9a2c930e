#include "narration/split_for_prompt.h"

#include "common/unicode.h"

namespace runtime::narration {

namespace {

// A white space before this offset would leave too short a piece; the cut
// then falls on the window's end instead.
constexpr std::size_t kEarliestWhitespaceCut = kPromptPieceBytes / 2 + 1;

// Where the first piece of `rest` (longer than one window) ends.
std::size_t piece_end(std::string_view rest) {
    const std::size_t window = common::floor_char_boundary(rest, kPromptPieceBytes);
    std::size_t last_space = std::string_view::npos;
    std::size_t pos = 0;
    while (pos < window) {
        const std::size_t start = pos;
        if (common::is_unicode_whitespace(common::next_code_point(rest, pos))) last_space = start;
    }
    if (last_space != std::string_view::npos && last_space >= kEarliestWhitespaceCut) return last_space;
    if (window > 0) return window;
    // Only stray continuation bytes before the window's end: take them whole.
    std::size_t next = 0;
    common::next_code_point(rest, next);
    return next;
}

}  // namespace

std::vector<std::string> split_for_prompt(std::string_view text) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::size_t end = text.size() <= kPromptPieceBytes ? text.size() : piece_end(text);
        pieces.emplace_back(text.substr(0, end));
        text.remove_prefix(end);
    }
    return pieces;
}

}  // namespace runtime::narration
