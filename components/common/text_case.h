// Case mapping over UTF-8 text, one code point at a time (Unicode simple case
// mapping, so the result never changes the number of characters).
#pragma once

#include <string>
#include <string_view>

namespace common {

std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Only A-Z are changed; every other byte is copied.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace common
