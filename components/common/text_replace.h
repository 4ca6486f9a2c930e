// Plain substring replacement over text (bytes compared as they are).
#pragma once

#include <string>
#include <string_view>

namespace common {

// Every occurrence of `from` replaced; the replacement is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace common
