// The spoken part of a page script as it streams in.
#pragma once

#include <cstddef>
#include <string_view>

namespace runtime::narration {

inline constexpr std::string_view kTeachingNotesMarker = "@@TEACHING_NOTES";

// The byte length of the script that may be spoken: up to the diagram line
// or the teaching notes, whichever comes first, holding back a partial
// marker at the end of the text. Always a character boundary.
std::size_t speakable_script_len(std::string_view text);

}  // namespace runtime::narration
