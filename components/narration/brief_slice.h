// The pieces of a brief or story slice request: the pages label that names
// the slice, the slice's source text, the end of the nearest earlier
// script for continuity, and the stricter system text sent when the first
// reply was a refusal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/prompts/mode.h"
#include "store/pages.h"

namespace store {
class Store;
}

namespace runtime::narration {

// Characters of the previous script quoted for continuity.
inline constexpr std::size_t kSliceTailChars = 601;

// "pages {}–{}" (en dash).
std::string pages_label(std::int64_t start, std::int64_t end);

// "[Page {}]\n{}" for every slice page that is not front matter (in the
// story style: has no publication phrases), with its lesson part in the
// brief style and its whole text in the story style; joined by "\n\n".
std::vector<std::string> slice_source_text(const std::vector<store::PageRecord>& slice_pages,
                                           answer::prompts::Mode style, store::Store& store, std::int64_t book_id);

// The stored script in `style` of the nearest page before `start` that has
// one; a failed read counts as none.
std::optional<std::string> previous_slice_script(const std::vector<store::PageRecord>& pages, std::int64_t start,
                                                 store::Store& store, answer::prompts::Mode style);

// The last 601 characters of the text (all of a shorter one).
std::string script_tail(std::string_view text);

// The system text of the refusal retry, before its language instruction.
std::string stricter_slice_system(std::string_view label);

}  // namespace runtime::narration
