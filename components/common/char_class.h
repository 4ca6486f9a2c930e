// Character classes of one code point, by Unicode property (ICU) unless the
// name says ASCII.
#pragma once

#include <cstddef>
#include <string_view>

namespace common {

inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The Alphabetic property.
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No (any script).
bool is_numeric(char32_t c);
// General category Nd: decimal digits of any script.
bool is_decimal_digit(char32_t c);
// Alphabetic or numeric.
bool is_alphanumeric(char32_t c);
// The Lowercase and Uppercase properties.
bool is_lowercase(char32_t c);
bool is_uppercase(char32_t c);
// General category Mark (Mn, Mc, Me).
bool is_combining_mark(char32_t c);
// What a regular expression's "\w" matches: alphanumeric, marks, connector
// punctuation and the joiners.
bool is_word_char(char32_t c);

// The number of code points in UTF-8 text (continuation bytes not counted).
size_t count_chars(std::string_view text);

}  // namespace common
