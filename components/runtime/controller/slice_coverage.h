// Whether an earlier brief slice already taught a page: each slice records,
// under its first page, the last source page it covered. Reads settings on
// the caller's library connection.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "store/pages.h"
#include "store/store.h"

namespace runtime::controller {

// True when one of the first `max_count` candidates (nearest first) records
// a source end at or beyond the page number of pages[target_index] for the
// style. A failed read, a missing record or one that is not a signed decimal
// counts as not covered.
bool covered_by_earlier_slice(store::Store& library, std::string_view style_id,
                              std::span<const store::PageRecord> pages, std::size_t target_index,
                              std::span<const store::PageRecord> candidates, std::size_t max_count);

}  // namespace runtime::controller
