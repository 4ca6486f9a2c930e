// Unicode helpers over UTF-8 text and its conversion to and from UTF-32.
// White space means the Unicode White_Space property (which includes U+00A0,
// U+2003, U+3000 ...), not just ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common {

bool is_unicode_whitespace(char32_t c);
// Removes leading and trailing Unicode white space.
std::string_view trim_unicode_whitespace(std::string_view text);
// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// Decodes one code point at `pos` and advances it; what is not UTF-8
// decodes as U+FFFD, once for a stray byte and once for a sequence cut
// short (its bytes that fit, taken together).
char32_t next_code_point(std::string_view text, size_t& pos);
// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);
// `bytes` with every invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// Appends the UTF-8 encoding of `c`.
void append_utf8(std::string& out, char32_t c);
// The largest position <= pos that starts a character.
size_t floor_char_boundary(std::string_view text, size_t pos);

// One code point per character; invalid bytes decode as U+FFFD as above.
std::u32string to_utf32(std::string_view text);
std::string to_utf8(std::u32string_view text);
std::string to_utf8(char32_t c);
// Canonical composition (NFC); the text unchanged when ICU cannot normalise.
std::string to_nfc(std::string_view text);

}  // namespace common
