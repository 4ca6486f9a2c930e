/*
 * Separates spoken text from the diagram object that follows a marker, in replies that may still
 * be growing. While text streams, safe_speak_len holds back anything that could be the start of a
 * marker; split_marker cuts the text at the marker and lets json_object_len find where the object
 * closes.
 */
#include "runtime/diagram/marker.h"

#include <algorithm>

#include "common/unicode.h"
#include "runtime/internal/diagram/json_scan.h"

namespace runtime::diagram {

std::size_t partial_marker_start(std::string_view text, std::string_view marker) {
    // A whole marker is left to the caller's own search. With "@@TEACHING_NOTES" as marker, "Hi
    // @@TE" matches at n = 4 and gives 3.
    std::size_t longest = std::min(text.size(), marker.size() - 1);
    for (std::size_t n = longest; n > 0; --n) {
        if (text.substr(text.size() - n) == marker.substr(0, n)) return text.size() - n;
    }
    return text.size();
}

std::size_t safe_speak_len(std::string_view text) {
    std::size_t at = text.find(kMarker);
    if (at != std::string_view::npos) return at;
    return partial_marker_start(text, kMarker);
}

std::optional<std::size_t> json_object_len(std::string_view text) {
    JsonStringTracker strings;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!strings.outside_string(text[i])) continue;
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}') {
            if (depth == 0) return std::nullopt;
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

SplitReply split_marker(std::string_view text) {
    std::size_t at = text.find(kMarker);
    if (at == std::string_view::npos) return {std::string(text), std::nullopt};

    std::string_view before = text.substr(0, at);
    std::string_view trimmed = common::trim_unicode_whitespace(before);
    // Only the end is trimmed: leading white space stays.
    std::size_t end = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - before.data()) + trimmed.size();
    SplitReply out{std::string(before.substr(0, end)), std::nullopt};

    std::size_t open = text.find('{', at + kMarker.size());
    if (open == std::string_view::npos) return out;
    // An object that never closes leaves json empty, though the spoken part is still cut.
    if (auto len = json_object_len(text.substr(open))) out.json = std::string(text.substr(open, *len));
    return out;
}

}  // namespace runtime::diagram
