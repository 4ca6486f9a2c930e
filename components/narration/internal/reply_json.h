// Reading the JSON span of a tutor reply for the overview and the key
// points: from the first opening character to the last closing one, refused
// when nested deeper than any real reply so that model output cannot drive
// the parser's depth.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "studytext/json_scan.h"

namespace runtime::narration {

inline constexpr std::size_t kMaxReplyJsonDepth = 64;

// The value of the span from the first `open` to the last `close`, or none
// when there is no such span, it does not parse or it nests too deeply.
inline std::optional<nlohmann::json> reply_json_span(std::string_view reply, char open, char close) {
    const std::size_t first = reply.find(open);
    const std::size_t last = reply.rfind(close);
    if (first == std::string_view::npos || last == std::string_view::npos || last < first) return std::nullopt;
    const std::string_view span = reply.substr(first, last - first + 1);
    diagram::JsonStringTracker strings;
    std::size_t depth = 0;
    for (char c : span) {
        if (!strings.outside_string(c)) continue;
        if (c == '{' || c == '[') {
            if (++depth > kMaxReplyJsonDepth) return std::nullopt;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    nlohmann::json value = nlohmann::json::parse(span, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace runtime::narration
