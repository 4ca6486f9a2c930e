// Whether extracted page text is unusable: replacement and private-use
// characters, "(cid:" glyph ids, long runs of box-drawing glyphs, or
// unconverted Kruti Dev glyph text. Pure and thread-safe.
#pragma once

#include <cstddef>
#include <string_view>

namespace ingest {

// Text made of exactly two U+FFFD: a page whose text could not be obtained.
inline constexpr std::string_view kUnreadablePageMarker = "\xEF\xBF\xBD\xEF\xBF\xBD";
// Put in front of a legacy-font page that was neither converted nor
// recognised, so that later repair steps pick it up.
inline constexpr std::string_view kUnconvertedLegacyPrefix = "\xEF\xBF\xBD\xEF\xBF\xBD ";

// True for text that needs OCR or repair; the empty text is not corrupted.
bool text_looks_corrupted(std::string_view text);
// The same apart from the Kruti Dev test, for callers that make it themselves.
bool text_shows_unusable_glyphs(std::string_view text);
// False for text that recognition should replace: corrupted, unless it is
// a text layer of at least 8 words with fewer unusable glyphs than one
// character in twenty (the unmapped symbols of a formula, say), which is
// still the page's own text and better than a reading of its picture.
bool text_layer_is_usable(std::string_view text);
// A page text of at least 8 words that is a usable text layer.
bool text_layer_has_words(std::string_view text);
// True for a PDF nearly all of whose pages (19 in 20) have such a text: its
// picture pages with few words are then covers, plates and figures rather
// than scans, and keep their text (the narration recognises a weak page
// with a picture when it comes to teach it).
bool is_text_pdf(std::size_t pages_with_words, std::size_t pages);

}  // namespace ingest
