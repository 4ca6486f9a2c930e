#include "runtime/diagram/parse.h"

#include <cstddef>

#include "runtime/diagram/validate.h"
#include "runtime/internal/diagram/json_scan.h"

namespace runtime::diagram {

namespace {

// Deeper diagrams are refused before parsing, so that model output cannot
// drive the recursive parser's stack.
constexpr std::size_t kMaxDepth = 64;

bool nesting_within_limit(std::string_view text) {
    JsonStringTracker strings;
    std::size_t depth = 0;
    for (char c : text) {
        if (!strings.outside_string(c)) continue;
        if (c == '{' || c == '[') {
            if (++depth > kMaxDepth) return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> parse(std::string_view text) {
    if (!nesting_within_limit(text)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return validate(value);
}

}  // namespace runtime::diagram
