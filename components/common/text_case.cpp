#include "common/text_case.h"

#include <unicode/uchar.h>

#include "common/unicode.h"

namespace common {
namespace {

template <class Map>
std::string map_code_points(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            out += static_cast<char>(map(byte));
            ++pos;
            continue;
        }
        size_t start = pos;
        char32_t c = next_code_point(text, pos);
        // Invalid bytes are kept as they were rather than replaced.
        if (c == U'\uFFFD' && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) {
            out.append(text.substr(start, pos - start));
            continue;
        }
        append_utf8(out, static_cast<char32_t>(map(static_cast<UChar32>(c))));
    }
    return out;
}

}  // namespace

std::string to_lower(std::string_view text) {
    return map_code_points(text, [](UChar32 c) { return u_tolower(c); });
}

std::string to_upper(std::string_view text) {
    return map_code_points(text, [](UChar32 c) { return u_toupper(c); });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace common
