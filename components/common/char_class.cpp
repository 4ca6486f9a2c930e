/*
 * Classifies single code points from ICU's Unicode data and counts the code points in UTF-8 text.
 * Several tests settle ASCII with plain range comparisons before any ICU lookup. The wider classes
 * are built from the narrower ones: is_word_char asks is_alphanumeric, which asks is_alphabetic
 * and is_numeric.
 */
#include "common/char_class.h"

#include <unicode/uchar.h>

namespace common {

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_decimal_digit(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER; }

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) return is_ascii_letter(c) || is_ascii_digit(c);
    return is_alphabetic(c) || is_numeric(c);
}

bool is_lowercase(char32_t c) {
    if (c < 0x80) return c >= U'a' && c <= U'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool is_uppercase(char32_t c) {
    if (c < 0x80) return c >= U'A' && c <= U'Z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

// The mask turns the category into a single bit, so one AND covers Mn, Mc and Me.
bool is_combining_mark(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0; }

bool is_word_char(char32_t c) {
    return is_alphanumeric(c) || is_combining_mark(c) ||
           u_charType(static_cast<UChar32>(c)) == U_CONNECTOR_PUNCTUATION ||
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_JOIN_CONTROL);
}

size_t count_chars(std::string_view text) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx. "é" is C3 A9: C3 masks to C0 and counts, A9 masks
    // to 80 and does not.
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace common
