// What the store asks when it needs the language of book text. The store
// does not detect languages itself: its owner hands it a detector (in the
// program, the document importer's) with set_language_detector. Either
// function may be empty, and then nothing is detected with it.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace store {

struct LanguageDetector {
    // A page's two-letter language ("en", "hi", "es", "fr"), or none.
    std::function<std::optional<std::string>(std::string_view text)> page;
    // A document's ISO 639-3 language from its pages' texts, or none.
    std::function<std::optional<std::string>(std::span<const std::string> pages)> document;
};

}  // namespace store
