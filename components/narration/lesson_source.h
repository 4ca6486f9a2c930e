// What of a book is taught: the lesson part of a page (before its exercise
// section), which pages are front matter, which outline headings are not
// lessons, where the first lesson begins, and the page groups that brief and
// story lessons are cut from.
//
// Every function is a pure function of the texts it is given, except the
// store overload of page_is_front_matter, which reads the book's sections.
// White space is Unicode White_Space; "full lowering" is ICU's lower-casing
// of the whole text, "ASCII lowering" changes only A-Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "store/pages.h"

namespace store {
class Store;
}

namespace runtime::narration {

// A run of pages, first and last ordinal inclusive.
struct PageSpan {
    std::int64_t first = 0;
    std::int64_t last = 0;

    bool operator==(const PageSpan&) const = default;
};

// The text before its first exercise heading ("exercises", "exercise",
// "review questions", "practice questions", tried in that order) that is
// followed by an item "1." or "1)"; the whole text when there is none.
std::string_view strip_exercise_section(std::string_view text);

// A page is read aloud only when its lesson part is not blank.
bool is_readable_page_text(std::string_view text);

// At least two publication phrases ("copyright", "isbn", ...) in a text of
// fewer than 900 words.
bool has_front_matter_phrase(std::string_view text);

// A title that is exactly one of the front-matter titles ("preface",
// "acknowledgments", ...), ASCII case ignored.
bool is_front_matter_title(std::string_view title);

// By the page's first line, its publication phrases (before page 16) and the
// title of the narrowest section around it.
bool page_is_front_matter(const store::PageRecord& page, const std::vector<common::OutlineSection>& sections);
// The same with the book's sections from the library; a failed read counts
// as a book without sections.
bool page_is_front_matter(store::Store& store, std::int64_t book_id, const store::PageRecord& page);

// A page that is taught: its lesson part is not blank and it is not front
// matter.
bool is_lesson_page(const store::PageRecord& page, const std::vector<common::OutlineSection>& sections);

// Pages `first`..`last` hold readable text and every readable page of them
// is front matter: preparation refuses the range as it stands, in any
// style but the story's.
bool is_front_matter_range(const std::vector<store::PageRecord>& pages,
                           const std::vector<common::OutlineSection>& sections, std::int64_t first,
                           std::int64_t last);

// Whether sections[index] is front matter to offer no lesson of: every
// readable page of it is front matter, or it is a chapter whose title is a
// front-matter title, or a part of such a chapter (the nearest chapter
// before it in the outline's order).
bool is_front_matter_section(const std::vector<store::PageRecord>& pages,
                             const std::vector<common::OutlineSection>& sections, std::size_t index);

// Why the pages `first`..`last` are not taught when every readable one of
// them is front matter, in the learner's words.
std::string front_matter_not_taught(std::int64_t first, std::int64_t last);

// A title that starts like a contents, preface, index ... heading.
bool is_non_lesson_heading(std::string_view title);

// A title that is a file name: ends in ".pdf", or one token of letters,
// digits, "-" and "_" holding a digit.
bool looks_like_file_name(std::string_view title);

// The first page of chapter one among the first 15 pages, when the book opens
// with an introduction (or nothing else) before it.
std::optional<std::int64_t> first_lesson_page(const std::vector<store::PageRecord>& pages);

// Where a book standing at its beginning should start: from the outline's
// lessons, a numbered first unit in the text, any outline section, or a
// chapter-one page (never page 1).
std::optional<std::int64_t> first_lesson_start(const std::vector<store::PageRecord>& pages,
                                               const std::vector<common::OutlineSection>& sections);

// The pages in the range (the whole book without one) in groups of five.
std::vector<PageSpan> five_page_slices(const std::vector<store::PageRecord>& pages,
                                       std::optional<PageSpan> range);

// The brief style's page groups: each chapter starts a group, and a group
// holds at most 10 pages and 12000 characters (a longer page stands alone).
// Without a range, or with one from page 1, the pages before the first
// chapter are left out.
std::vector<PageSpan> concept_groups(const std::vector<store::PageRecord>& pages,
                                     const std::vector<common::OutlineSection>& sections,
                                     std::optional<PageSpan> range);

// The chapter number a page opens with ("Chapter 3" among its first six
// lines, or "CHAPTER" over "3" with a section "3.1" on the page).
std::optional<std::uint32_t> page_chapter_number(std::string_view text);

}  // namespace runtime::narration
