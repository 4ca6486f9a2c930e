// Reading a diagram specification written by the tutor model.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace runtime::diagram {

// The diagram as a JSON value, or nothing when the text is not JSON, is
// nested too deeply, or is not a diagram (a JSON object). Never fails otherwise.
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace runtime::diagram
