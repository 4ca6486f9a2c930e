// The statistical language detector behind one small interface: a text in,
// an ISO 639-3 code and a confidence between 0 and 1 out. Backed by CLD2.
// The language answered is the text's main one, the one with the largest
// share of its letters. The confidence says how surely the text is in that
// language: of the pairs of letters of the text that are in one language,
// the share that are in it (its share squared over the sum of every
// language's squared share), and 0 when CLD2 does not call its detection
// reliable. Text of one language with a minority of another stays close to
// 1 (three quarters beside one quarter give 0.9); two languages of equal
// size give 0.5.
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
