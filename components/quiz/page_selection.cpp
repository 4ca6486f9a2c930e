/*
 * Checks the chosen ranges against the book, then removes the pages outside them from its own copy
 * of the list.
 */
#include "quiz/page_selection.h"

#include <algorithm>

namespace runtime::quiz {

common::Result<std::vector<store::PageRecord>> select_pages(std::vector<store::PageRecord> pages,
                                                            std::span<const QuizPageRange> ranges,
                                                            std::int64_t page_count) {
    if (ranges.empty()) return common::fail("Choose at least one chapter.");
    // One bad range refuses the whole choice, before any page is dropped.
    for (const QuizPageRange& range : ranges) {
        if (range.start < 1 || range.end < range.start || range.end > page_count)
            return common::fail("Invalid quiz page range.");
    }
    // Pages are tested against ranges, not gathered per range, so with 1-5 and 3-8 page 4 still
    // appears once.
    std::erase_if(pages, [&](const store::PageRecord& page) {
        return std::none_of(ranges.begin(), ranges.end(), [&](const QuizPageRange& range) {
            return page.ordinal >= range.start && page.ordinal <= range.end;
        });
    });
    return pages;
}

}  // namespace runtime::quiz
