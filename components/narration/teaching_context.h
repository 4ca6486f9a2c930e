// The teaching context appended to the user message of a page or slice
// script request: the chapter that holds the current source, the chapter's
// lessons from the book's outline, and up to three explanations already
// prepared for earlier pages of the chapter, framed as orientation and
// continuity rather than material to narrate again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "answer/prompts/mode.h"
#include "common/result.h"
#include "store/pages.h"

namespace store {
class Store;
}

namespace runtime::narration {

// The block for the source pages `first`..`last` (ordinals) of the book;
// `pages` is the book's page list in order (only ids and ordinals are read)
// and earlier explanations are read in `style`. A failed read of the
// sections or of any script fails the whole block.
common::Result<std::string> teaching_context(store::Store& store, std::int64_t book_id,
                                             const std::vector<store::PageRecord>& pages,
                                             answer::prompts::Mode style, std::int64_t first, std::int64_t last);

}  // namespace runtime::narration
