/*
 * Maps letter case in UTF-8 strings and in single code points. The simple string mappings share
 * one loop that decodes a character, maps it and encodes it again. The full mappings hand ICU
 * whole UTF-16 text instead, because one character may become several there. No call leaves state
 * behind for the next.
 */
#include "common/text_case.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "common/unicode.h"

namespace common {
namespace {

// ASCII bytes skip the decoder, so map must send ASCII to ASCII: its result is cast to one char.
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
        // U+FFFD is also a real character, so the bytes EF BF BD are the one case where it does
        // not mean a failed decode.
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

// The scan spares pure ASCII text the round trip through UTF-16.
std::string full_lower(std::string_view text) {
    bool ascii = true;
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return ascii_lower(text);
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Bytes outside A-Z must match exactly, so "É" and "é" compare as different.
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

char32_t simple_lowercase(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t simple_uppercase(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - U'a' + U'A' : c;
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

std::string full_uppercase(char32_t c) {
    UChar in[2];
    int32_t in_len = 0;
    UBool error = false;
    // A value above U+10FFFF has no UTF-16 form; append_utf8 then writes U+FFFD for it.
    U16_APPEND(in, in_len, 2, static_cast<UChar32>(c), error);
    std::string out;
    if (error) {
        append_utf8(out, c);
        return out;
    }
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToUpper(upper, 8, in, in_len, "", &status);
    // Exactly 8 units leave no room for a terminating zero, which ICU reports as a warning and not
    // a failure; the loop below goes by len and needs no terminator.
    if (U_FAILURE(status) || len > 8) {
        append_utf8(out, c);
        return out;
    }
    for (int32_t i = 0; i < len;) {
        UChar32 cp;
        U16_NEXT(upper, i, len, cp);
        append_utf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

}  // namespace common
