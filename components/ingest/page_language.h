// The language a page or a whole document is written in. Page languages are
// the two-letter codes the program speaks ("en", "hi", "es", "fr"); a
// document language is any ISO 639-3 code the detector knows. Both answer
// none for short, unreadable or uncertain text. Pure and thread-safe.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ingest {

// Needs at least 80 letters and a detector confidence above 0.9.
std::optional<std::string> detect_page_language(std::string_view text);

// Detected on a sample of at most 4000 characters from each page with 80 or
// more letters, about 24000 characters in all, so long books stay quick.
std::optional<std::string> detect_document_language(std::span<const std::string> pages);

}  // namespace ingest
