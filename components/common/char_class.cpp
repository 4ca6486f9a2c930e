#include "common/char_class.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "common/unicode.h"

namespace common {

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    UChar32 u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    int8_t type = u_charType(u);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= U'a' && c <= U'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

char32_t simple_lowercase(char32_t c) {
    if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

std::string full_uppercase(char32_t c) {
    UChar in[2];
    int32_t in_len = 0;
    UBool error = false;
    U16_APPEND(in, in_len, 2, static_cast<UChar32>(c), error);
    std::string out;
    if (error) {
        append_utf8(out, c);
        return out;
    }
    UChar upper[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strToUpper(upper, 8, in, in_len, "", &status);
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

size_t count_chars(std::string_view text) {
    size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace common
