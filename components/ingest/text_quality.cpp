#include "ingest/text_quality.h"

#include <algorithm>
#include <cstddef>

#include "common/unicode.h"
#include "ingest/internal/kruti_dev.h"

namespace ingest {
namespace {

bool is_bad(char32_t c) {
    return c == 0x25A1 || c == 0xFFFD || (c >= 0xE000 && c <= 0xF8FF) || c <= 0x08 || (c >= 0x0E && c <= 0x1F) ||
           (c >= 0x7F && c <= 0x84) || (c >= 0x86 && c <= 0x9F);
}

bool is_box(char32_t c) { return c >= 0x2500 && c <= 0x27BF; }

size_t count_occurrences(std::string_view text, std::string_view needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace

bool text_looks_corrupted(std::string_view text) {
    return text_shows_unusable_glyphs(text) || kruti_dev::looks_like_legacy_indic_text(text);
}

bool text_shows_unusable_glyphs(std::string_view text) {
    if (text.empty()) return false;
    size_t bad = 0;
    size_t box = 0;
    size_t visible = 0;
    size_t run = 0;
    size_t longest_run = 0;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = common::next_code_point(text, pos);
        if (is_bad(c)) ++bad;
        if (!common::is_unicode_whitespace(c)) ++visible;
        if (is_box(c)) {
            ++box;
            longest_run = std::max(longest_run, ++run);
        } else {
            run = 0;
        }
    }
    size_t cid = count_occurrences(text, "(cid:") + count_occurrences(text, "/CID+");
    if (bad >= 2 || cid >= 2) return true;
    return box >= 24 && 5 * box >= visible && longest_run > 5;
}

}  // namespace ingest
