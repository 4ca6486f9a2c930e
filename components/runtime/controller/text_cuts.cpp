/*
 * Cuts UTF-8 text at code point boundaries, so a cut never splits a character of several bytes.
 */
#include "runtime/controller/text_cuts.h"

#include "common/char_class.h"
#include "common/unicode.h"

namespace runtime::controller {

std::string take_chars(std::string_view text, std::size_t n) {
    std::size_t end = 0;
    for (std::size_t taken = 0; taken < n && end < text.size(); ++taken) common::next_code_point(text, end);
    return std::string(text.substr(0, end));
}

// The result is a view into the caller's text: "(a-b)!" gives "a-b", inner signs kept, and text
// without a letter or digit gives an empty view.
std::string_view edge_trim(std::string_view text) {
    std::size_t first = text.size();
    std::size_t last = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        if (common::is_alphanumeric(common::next_code_point(text, pos))) {
            if (first == text.size()) first = at;
            last = pos;
        }
    }
    if (first == text.size()) return {};
    return text.substr(first, last - first);
}

}  // namespace runtime::controller
