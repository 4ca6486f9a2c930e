#include "diagram/parse.h"

#include <cstddef>

#include "diagram/validate.h"
#include "studytext/json_scan.h"

namespace runtime::diagram {

namespace {

// Deeper diagrams are refused before parsing, so that stored or model text
// cannot drive the recursive parser's stack.
constexpr std::size_t kMaxDepth = 64;

}  // namespace

std::optional<nlohmann::json> read_json(std::string_view text) {
    if (!json_nesting_within(text, kMaxDepth)) return std::nullopt;
    nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::optional<nlohmann::json> parse(std::string_view text) {
    std::optional<nlohmann::json> value = read_json(text);
    if (!value) return std::nullopt;
    return validate(*value);
}

}  // namespace runtime::diagram
