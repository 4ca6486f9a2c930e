// Character classes and case mapping the English speech text path needs,
// all by Unicode properties (ICU), over UTF-8 text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tts::phonemize {

bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No.
bool is_numeric(char32_t c);
bool is_upper(char32_t c);
bool is_lower(char32_t c);
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Full Unicode lower-casing (root locale).
std::string to_lower(std::string_view text);
// Lower-cases A-Z only.
std::string to_lower_ascii(std::string_view text);

// Every occurrence of `from` replaced; the replacement is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);

}  // namespace tts::phonemize
