// Where the brief and story styles prepare ahead from: the slice after the
// one that plays, or, once the page range is used up, the first slice of the
// rest of the book, which narration carries on into when the range ends
// before the book does. That slice is planned under the range narration
// will use there, so the look-ahead cuts the book as narration does.
#pragma once

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "narration/lesson_source.h"

namespace store {
class Store;
}

namespace runtime::narration {
class Narration;
}

namespace runtime::controller {

struct SliceAhead {
    std::int64_t first_page = 0;
    std::optional<narration::PageSpan> range;

    bool operator==(const SliceAhead&) const = default;
};

// The next slice starting after `page`, with the range it is planned under;
// none at the end of the book (or of a range that is not carried on).
common::Result<std::optional<SliceAhead>> slice_ahead(narration::Narration& narration, store::Store& library,
                                                      std::int64_t book_id, bool story, std::int64_t page,
                                                      const std::optional<narration::PageSpan>& range);

}  // namespace runtime::controller
