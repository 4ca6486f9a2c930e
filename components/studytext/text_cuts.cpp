/*
 * Walks or trims UTF-8 text and returns either a copy or a view into the caller's bytes. The
 * functions that return a string_view need the caller's text to outlive the result.
 */
#include "studytext/text_cuts.h"

#include "common/char_class.h"
#include "common/unicode.h"

namespace runtime::controller {

std::string take_chars(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    // The decoder moves `end` past one whole character, so the cut lands on a boundary; the size
    // test ends the loop when `n` exceeds the text.
    for (std::size_t taken = 0; taken < n && end < text.size(); ++taken) common::next_code_point(text, end);
    return std::string(text.substr(0, end));
}

std::string_view edge_trim(std::string_view text) {
    // The text size marks "nothing found yet", since no character can start there.
    std::size_t first = text.size();
    std::size_t last = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        if (common::is_alphanumeric(common::next_code_point(text, pos))) {
            if (first == text.size()) first = at;
            // `pos` is already past the character, so `last` is an exclusive end.
            last = pos;
        }
    }
    if (first == text.size()) return {};
    return text.substr(first, last - first);
}

std::string as_sentence(std::string_view text) {
    text = common::trim_unicode_whitespace(text);
    if (text.empty()) return {};
    for (std::string_view end : {".", "!", "?", "\u2026"})
        if (text.ends_with(end)) return std::string(text);
    return std::string(text) + ".";
}

std::string_view without_full_stop(std::string_view text) {
    text = common::trim_unicode_whitespace(text);
    // A single stop goes: "Wait..." becomes "Wait..".
    if (text.ends_with('.')) text.remove_suffix(1);
    return text;
}

}  // namespace runtime::controller
