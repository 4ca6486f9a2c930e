// Full Unicode lower-casing (root locale) of UTF-8 text, so that mappings to
// several characters apply. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace runtime::controller {

std::string full_lower(std::string_view text);

}  // namespace runtime::controller
