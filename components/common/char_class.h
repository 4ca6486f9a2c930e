// Character classes by Unicode property (ICU), for one code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Alphabetic, or a number of general category Nd, Nl or No (any script).
bool is_alphanumeric(char32_t c);
// The Lowercase property.
bool is_lowercase(char32_t c);
// The simple (one code point) lowercase mapping.
char32_t simple_lowercase(char32_t c);
// The full uppercase mapping (root locale) in UTF-8; may be several
// characters ("ß" gives "SS").
std::string full_uppercase(char32_t c);
// The number of code points in UTF-8 text (continuation bytes not counted).
size_t count_chars(std::string_view text);

}  // namespace common
