/*
 * Parses a signed decimal by stripping the sign, reading the digits as an unsigned magnitude, then
 * range-checking that magnitude against the sign.
 */
#include "commands/common/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace commands {

std::optional<std::int64_t> parse_strict_i64(std::string_view text) {
    bool negative = false;
    // Only one sign is removed, so "+-5" fails the digit test below, and a lone "-" is left empty
    // and fails too.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        // The negative side reaches one further: 9223372036854775808 is valid only after "-", and
        // is returned as the minimum directly because its positive form does not fit an int64.
        if (magnitude > kMax + 1) return std::nullopt;
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace commands
