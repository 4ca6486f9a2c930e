/*
 * Searches for the next slice start inside the given range first and, when that finds none and the
 * book has pages beyond the range, searches once more over those pages. The range returned is the
 * one the successful search used. Store and narration errors are passed up, while a missing book
 * counts as nothing ahead.
 */
#include "runtime/controller/slice_lookahead.h"

#include "narration/narration.h"
#include "store/store.h"

namespace runtime::controller {

common::Result<std::optional<SliceAhead>> slice_ahead(narration::Narration& narration, store::Store& library,
                                                      std::int64_t book_id, bool story, std::int64_t page,
                                                      const std::optional<narration::PageSpan>& range) {
    QD_TRY_ASSIGN(const std::optional<std::int64_t> next,
                  narration.next_brief_ordinal(library, book_id, story, page + 1, range));
    if (next) return SliceAhead{*next, range};
    if (!range) return std::nullopt;
    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library.book(book_id));
    // As continue_past_range widens it when narration reaches its end.
    if (!book || range->last >= book->page_count) return std::nullopt;
    // A range ending at page 20 in a book of 50 gives 21 to 50; the check above keeps it from
    // being empty.
    const narration::PageSpan rest{range->last + 1, book->page_count};
    QD_TRY_ASSIGN(const std::optional<std::int64_t> first,
                  narration.next_brief_ordinal(library, book_id, story, rest.first, rest));
    if (!first) return std::nullopt;
    return SliceAhead{*first, rest};
}

}  // namespace runtime::controller
