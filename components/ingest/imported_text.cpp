#include "ingest/internal/imported_text.h"

#include "common/unicode.h"

namespace ingest {

std::string importable_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (size_t pos = 0; pos < bytes.size();) {
        // ASCII, most of any book, is taken byte by byte.
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        char32_t c = byte < 0x80 ? static_cast<char32_t>(bytes[pos++]) : common::next_code_point(bytes, pos);
        if (c == U'\r') {
            if (pos < bytes.size() && bytes[pos] == '\n') continue;  // the LF follows
            c = U'\n';
        } else if (c == U'\v' || c == U'\f') {
            c = U'\n';
        } else if (c < 0x20 && c != U'\t' && c != U'\n') {
            continue;
        }
        if (c < 0x80)
            text += static_cast<char>(c);
        else
            common::append_utf8(text, c);
    }
    return text;
}

}  // namespace ingest
