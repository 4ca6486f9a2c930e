// Reading a diagram specification from its text: the object the tutor wrote
// after the diagram marker, or one the library stored.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace runtime::diagram {

// The canonical specification of the one JSON document in `text` (white
// space around it allowed), or nothing when the text is not that, is nested
// too deeply or is not a valid diagram. No code fence or marker is removed.
std::optional<nlohmann::json> parse(std::string_view text);

}  // namespace runtime::diagram
