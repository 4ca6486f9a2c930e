// The layout of a page script the tutor writes for narration: the spoken
// lesson, then an optional diagram line ("@@DIAGRAM" and one-line JSON), then
// a private block of teaching notes after "@@TEACHING_NOTES" that is stored
// beside the script and never spoken. How much of a script that is still
// streaming may be spoken, how a finished one is cut, the instruction that
// asks for the notes, and the completion budget of a brief-slice script.
// Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime::narration {

inline constexpr std::string_view kTeachingNotesMarker = "@@TEACHING_NOTES";

// At most this many lines of a notes block are kept.
inline constexpr std::size_t kTeachingNotesLines = 5;

// Appended, after a line feed, to the system message of page-script and
// brief-slice requests.
inline constexpr std::string_view kTeachingNotesInstruction =
    "After the spoken lesson and any optional diagram, append exactly one final block beginning with "
    "@@TEACHING_NOTES on its own line. For a concept-heavy passage, use a compact teaching plan of at most ten "
    "short lines: CONCEPT: (five words or fewer), ESSENTIAL FACTS:, PREREQUISITE:, USEFUL QUESTION:, PLAIN FIX:, "
    "WORKED EXAMPLE:, COMMON CONFUSION:, ANALOGY:, NEXT CONNECTION:, ALREADY KNOWS:. Only include useful fields; "
    "omit unnecessary analogies or connections. Answer the useful question in the lesson, preserve the factual "
    "explanation, and never read the private plan aloud. Use clear conversational spoken language and "
    "contractions. Ground the concept and explanation in the source. Label the analogy as illustrative; never "
    "invent source facts or assert the learner actually knows something. If the passage is only filler, "
    "diagrams, or tables without explanatory concepts, write @@TEACHING_NOTES followed by NONE. These notes are "
    "private metadata, not narration.";

// A finished reply cut into its parts.
struct ScriptParts {
    std::string spoken;                  // the script that is stored and narrated
    std::optional<std::string> diagram;  // the JSON object after the diagram marker, as written
    std::optional<std::string> notes;    // at most five lines joined by "\n"
};

// The byte length of the script that may be spoken: up to the diagram line
// or the teaching notes, whichever comes first, holding back a partial
// marker at the end of the text. Always a character boundary.
std::size_t speakable_script_len(std::string_view text);

// Cuts at the first notes marker: the notes are what follows it, trimmed,
// absent when empty or "none" in any ASCII case; the text before it is split
// at the diagram marker. A diagram line after the notes marker is notes.
ScriptParts split_script_reply(std::string_view reply);

// The completion-token limit of a brief-slice script: a third of the
// source's characters, kept within 800..4600, plus 1400.
std::uint32_t brief_script_token_budget(std::string_view source_text);

}  // namespace runtime::narration
