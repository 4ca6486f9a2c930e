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

void make_importable(std::string& text) {
    if (!common::is_valid_utf8(text)) {
        text = importable_text(text);
        return;
    }
    // Only ASCII bytes change, each into at most one byte, so the text is
    // written over from its start as it is read.
    std::size_t out = 0;
    for (std::size_t in = 0; in < text.size(); ++in) {
        char c = text[in];
        if (c == '\r') {
            if (in + 1 < text.size() && text[in + 1] == '\n') continue;
            c = '\n';
        } else if (c == '\v' || c == '\f') {
            c = '\n';
        } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
            continue;
        }
        text[out++] = c;
    }
    text.resize(out);
}

}  // namespace ingest
