// Character classes the pronunciation engine needs beyond the speech text
// path's own (tts/phonemize/chars.h), and NFC normalisation.
#pragma once

#include <string>
#include <string_view>

namespace tts::multilingual {

// An ASCII letter or digit, or a character with the Unicode Alphabetic or
// Numeric (Nd, Nl, No) property.
bool is_alphanumeric(char32_t c);
// General category Mark (Mn, Mc, Me).
bool is_combining_mark(char32_t c);
// General category Nd: decimal digits of any script.
bool is_decimal_digit(char32_t c);
// What "\w" matches: alphanumeric, marks, connector punctuation, joiners.
bool is_word_char(char32_t c);

std::string to_nfc(std::string_view text);

}  // namespace tts::multilingual
