/*
 * Cuts text into lines and words, and trims and joins the pieces. Apart from join_words, the
 * functions that return text hand back views into the caller's string, which must outlive them.
 */
#include "ingest/internal/section_text.h"

#include "common/char_class.h"
#include "common/unicode.h"

namespace ingest::section_text {

// Empty lines are kept, and what follows the last newline is a line too: "a\r\nb\n" gives "a", "b"
// and "", and an empty text gives one empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// Call it again with the same pos to walk the text. For " ab cd" the first call returns "ab" and
// leaves pos at 4, past the space that ended the word; the second returns "cd" with pos at the
// end, and the third finds none.
std::optional<std::string_view> next_word(std::string_view text, size_t& pos) {
    size_t start = std::string_view::npos;
    while (pos < text.size()) {
        const size_t at = pos;
        // ASCII, most of any book, is looked at byte by byte.
        const auto byte = static_cast<unsigned char>(text[pos]);
        const bool space = byte < 0x80 ? (++pos, common::is_unicode_whitespace(byte))
                                       : common::is_unicode_whitespace(common::next_code_point(text, pos));
        if (!space && start == std::string_view::npos) start = at;
        if (space && start != std::string_view::npos) return text.substr(start, at - start);
    }
    if (start == std::string_view::npos) return std::nullopt;
    return text.substr(start);
}

std::string join_words(const std::vector<std::string_view>& words, size_t from, size_t to) {
    std::string out;
    if (to > words.size()) to = words.size();
    for (size_t i = from; i < to; ++i) {
        if (i > from) out += ' ';
        out.append(words[i]);
    }
    return out;
}

bool has_ascii_digit(std::string_view text) {
    for (char c : text)
        if (common::is_ascii_digit(c)) return true;
    return false;
}

bool starts_with_ascii_digit(std::string_view text) { return !text.empty() && common::is_ascii_digit(text.front()); }

// Compares single bytes, so chars should hold ASCII characters only: one byte of a longer
// character could match and cut another character in two.
std::string_view trim_end_chars(std::string_view text, std::string_view chars) {
    while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
    return text;
}

std::string_view trim_start_chars(std::string_view text, std::string_view chars) {
    while (!text.empty() && chars.find(text.front()) != std::string_view::npos) text.remove_prefix(1);
    return text;
}

}  // namespace ingest::section_text
