// The diagram line of a tutor reply: "@@DIAGRAM" followed by one JSON
// object. Speech stops before the marker, and a marker still arriving (a
// partial one at the end of the text) is held back too; the diagram belongs
// to the sentence its anchor words point at. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::diagram {

inline constexpr std::string_view kMarker = "@@DIAGRAM";

// The byte length of the text before the first marker, or before a partial
// marker at the end, or the whole length. Always a character boundary.
std::size_t safe_speak_len(std::string_view text);

struct SplitReply {
    std::string spoken;               // before the marker, trailing white space removed
    std::optional<std::string> json;  // the first whole object after the marker
};

// Without a marker the spoken part is the whole text. The JSON is the
// balanced object from the first "{" after the marker, exactly as written;
// absent while it is not closed yet.
SplitReply split_marker(std::string_view text);

// The index of the spoken sentence a diagram's anchor names: the one holding
// the largest share of the anchor's words (words of 3 bytes or more,
// lower-cased, repeats counted), the earliest on a tie. Nothing without an
// anchor, without words in it, or when no sentence holds half of them.
std::optional<std::size_t> anchor_sentence(const std::vector<std::string>& sentences,
                                           const std::optional<std::string>& anchor);

// The start of the longest ending of `text` that begins `marker` (shorter
// than the marker itself), or the text's length when there is none.
std::size_t partial_marker_start(std::string_view text, std::string_view marker);

// The length of the balanced JSON object that starts at text[0] == '{'
// (braces inside strings do not count), or nothing while it is not closed.
std::optional<std::size_t> json_object_len(std::string_view text);

}  // namespace runtime::diagram
