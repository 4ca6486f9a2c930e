// Whole decimal numbers as the library's settings keep them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace commands {

// A whole base-10 signed 64-bit number: one optional sign, then digits only,
// nothing around them; none when the text is anything else or out of range.
std::optional<std::int64_t> parse_strict_i64(std::string_view text);

}  // namespace commands
