// The pieces of the inferred outline that need no tutor: the labelled
// excerpts the tutor is shown, the starts read back from its reply and the
// page ranges made of them. Narration::infer_missing_outline (narration.h)
// sends the requests in between. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "store/pages.h"

namespace runtime::narration {

// An excerpt may grow to this many bytes before the next labelled piece
// starts a new one.
inline constexpr std::size_t kOutlineExcerptBytes = 12200;
inline constexpr std::size_t kOutlineTitleChars = 180;

// Labelled page pieces ("[Page {}]\n" piece "\n\n") and the pages labelled.
struct OutlineExcerpt {
    std::string text;
    std::set<std::int64_t> pages;
};

// A proposed chapter or lesson start.
struct OutlineRow {
    std::string kind;  // "chapter" or "lesson"
    std::string title;
    std::int64_t page = 0;
};

// Trimmed, not empty, not "[no text]" and not corrupted.
bool page_is_usable_for_outline(std::string_view text);

// The usable pages' pieces in excerpts of about kOutlineExcerptBytes; a
// single excerpt is cut in two (or more) so that no request sees the whole
// book at once, each part keeping the whole page set.
std::vector<OutlineExcerpt> outline_excerpts(const std::vector<store::PageRecord>& pages);

// The rows of the JSON array in a reply whose page is one of `excerpt`'s;
// anything unreadable yields none.
std::vector<OutlineRow> outline_rows(std::string_view reply, const OutlineExcerpt& excerpt);

// Sorted by page (chapters first on one page), repeats dropped, each row
// ending where the next row (a lesson) or the next chapter (a chapter)
// begins, the last at `page_count`.
std::vector<common::OutlineSection> outline_sections(std::vector<OutlineRow> rows, std::int64_t page_count);

}  // namespace runtime::narration
