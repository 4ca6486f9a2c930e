/*
 * Separates what may be spoken from what must stay private in a tutor's reply. One path measures
 * the speakable prefix of a growing text, the other cuts a finished reply, notes first and diagram
 * second. The token budget is computed independently from the source's length.
 */
#include "narration/script.h"

#include <algorithm>
#include <vector>

#include "common/char_class.h"
#include "common/unicode.h"
#include "diagram/marker.h"

namespace runtime::narration {

namespace {

constexpr std::uint32_t kBudgetFloor = 800;
constexpr std::uint32_t kBudgetCeiling = 4600;
constexpr std::uint32_t kBudgetBase = 1400;

bool is_none(std::string_view notes) {
    // Checking the length first keeps the comparison within "none". "NONE" matches, but "None." is
    // kept as notes.
    if (notes.size() != 4) return false;
    return std::equal(notes.begin(), notes.end(), "none", [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

// The first lines of the notes as written; a final line feed ends the last
// line rather than starting an empty one.
std::string first_lines(std::string_view notes, std::size_t count) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < notes.size() && lines.size() < count) {
        std::size_t end = notes.find('\n', start);
        std::string_view line = notes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Only a carriage return before a line feed is dropped.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::size_t speakable_script_len(std::string_view text) {
    std::size_t notes = text.find(kTeachingNotesMarker);
    // With no whole marker yet, a tail such as "@@TEACH" is held back until more text settles it.
    if (notes == std::string_view::npos) notes = diagram::partial_marker_start(text, kTeachingNotesMarker);
    return std::min(diagram::safe_speak_len(text), notes);
}

ScriptParts split_script_reply(std::string_view reply) {
    ScriptParts parts;
    std::string_view spoken = reply;
    if (std::size_t at = reply.find(kTeachingNotesMarker); at != std::string_view::npos) {
        spoken = reply.substr(0, at);
        std::string_view notes = common::trim_unicode_whitespace(reply.substr(at + kTeachingNotesMarker.size()));
        if (!notes.empty() && !is_none(notes)) parts.notes = first_lines(notes, kTeachingNotesLines);
    }
    diagram::SplitReply split = diagram::split_marker(spoken);
    parts.spoken = std::move(split.spoken);
    parts.diagram = std::move(split.json);
    return parts;
}

std::uint32_t brief_script_token_budget(std::string_view source_text) {
    const auto chars = static_cast<std::uint32_t>(common::count_chars(source_text));
    // The clamp applies before the base is added: 300 characters give 800 + 1400 = 2200, 6000 give
    // 2000 + 1400 = 3400, and 30000 give 4600 + 1400 = 6000.
    return std::clamp(chars / 3, kBudgetFloor, kBudgetCeiling) + kBudgetBase;
}

}  // namespace runtime::narration
