// Case mapping over UTF-8 text and of single code points.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Unicode simple case mapping, one code point at a time, so the result never
// changes the number of characters; invalid bytes are kept as they were.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Unicode full lower-casing (root locale): "İ" gives "i" and a combining dot.
std::string full_lower(std::string_view text);
// Only A-Z are changed; every other byte is copied.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

// The simple (one code point) lowercase mapping.
char32_t simple_lowercase(char32_t c);
// The simple (one code point) uppercase mapping.
char32_t simple_uppercase(char32_t c);
// The full uppercase mapping (root locale) in UTF-8; may be several
// characters ("ß" gives "SS").
std::string full_uppercase(char32_t c);

}  // namespace common
