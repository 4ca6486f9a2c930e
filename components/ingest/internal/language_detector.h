// The statistical language detector behind one small interface: a text in,
// an ISO 639-3 code and a confidence between 0 and 1 out. Backed by CLD2;
// the confidence is the share of the text's letters (0..1) in the language
// it answers when CLD2 calls its answer reliable, and 0 when it does not.
// Thread-safe: CLD2 keeps no state between calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ingest {

struct DetectedLanguage {
    std::string code;  // ISO 639-3, e.g. "eng", "hin"
    double confidence = 0;
};

// None when the detector has no answer (too little text, no known language)
// or its language has no ISO 639-3 code. Invalid UTF-8 is read as U+FFFD.
std::optional<DetectedLanguage> detect_language(std::string_view text);

}  // namespace ingest
