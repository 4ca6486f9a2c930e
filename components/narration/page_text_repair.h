// Page text repair: the measures that tell a weak page text from a usable
// one, whether a book's source can be recognised, the discard of scripts
// written before recognition replaced their source text, and the outline
// detected again once it has. Narration::repair_corrupted_page and
// Narration::improve_difficult_page (narration.h) are built on these.
//
// The settings written here: "vision_ocr_updated_v1_{page}" once
// recognition replaced a page's text, "vision_ocr_v1_page_{page}" once the
// background recognition finished its attempt, "vision_ocr_applied_v1_..."
// once a script was discarded for an update, and "book_source_language_{}"
// = "hin" for a recognised legacy-font Hindi page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "answer/prompts/mode.h"
#include "common/result.h"
#include "store/pages.h"

namespace store {
class Store;
}

namespace runtime::narration {

// "Page {ordinal} has unreadable text and could not be recognized. ..."
std::string unreadable_page_message(std::int64_t ordinal);

// Pieces between runs of Unicode white space.
std::size_t word_count(std::string_view text);
// Characters that are alphabetic or numeric in the Unicode sense.
std::size_t alphanumeric_count(std::string_view text);
// U+25A1, U+FFFD or a private-use character (U+E000..U+F8FF).
bool has_odd_character(std::string_view text);
// Fewer than 8 words, an odd character, corrupted text, or 40 bytes or more
// of which fewer than a third of the characters are letters or digits.
bool page_text_is_difficult(std::string_view text);

// An existing regular file (links followed) whose extension is "pdf" in any
// ASCII case.
bool is_recognisable_pdf(const std::filesystem::path& source);

// Discards the cached script of `script_page_id` in `style`, with its audio,
// once for each source page whose text recognition replaced since.
common::Status invalidate_scripts_after_ocr(store::Store& store, std::int64_t script_page_id,
                                            answer::prompts::Mode style,
                                            const std::vector<store::PageRecord>& sources);

// Detects the book's sections again from all its page texts and stores them
// when they are more than the book has or a current title is junk. Every
// failure is dropped.
void redetect_outline(store::Store& store, std::int64_t book_id);

}  // namespace runtime::narration
