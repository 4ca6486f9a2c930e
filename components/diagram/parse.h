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

// The one JSON document in `text` as it stands, not validated; nothing when
// the text is not JSON or nests more than 64 objects and arrays deep.
std::optional<nlohmann::json> read_json(std::string_view text);

}  // namespace runtime::diagram
