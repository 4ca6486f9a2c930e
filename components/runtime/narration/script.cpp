/*
 * Finds the speakable length of a growing script by taking the earlier of two cuts, diagram marker
 * or teaching notes.
 */
#include "runtime/narration/script.h"

#include <algorithm>

#include "runtime/diagram/marker.h"

namespace runtime::narration {

std::size_t speakable_script_len(std::string_view text) {
    std::size_t notes = text.find(kTeachingNotesMarker);
    if (notes == std::string_view::npos) notes = diagram::partial_marker_start(text, kTeachingNotesMarker);
    return std::min(diagram::safe_speak_len(text), notes);
}

}  // namespace runtime::narration
