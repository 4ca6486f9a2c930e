// Page texts for the answer road: items that name their page by row id or
// by page number, turned into (page number, text) pairs. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "store/pages.h"

namespace runtime::controller {

// A page's text with its page id or its page number, as the list says.
struct PageText {
    std::int64_t page = 0;
    std::string text;
    bool operator==(const PageText&) const = default;
};

// Items 0..last_index (by page id) whose page is among the book's pages, as
// (page number, text), in item order.
std::vector<PageText> page_texts_by_page_id(std::span<const PageText> items, std::size_t last_index,
                                            std::span<const store::PageRecord> book_pages);

// Items (by page number) from `lowest` to `highest`, both included, in item
// order.
std::vector<PageText> page_texts_in_range(std::span<const PageText> items, std::int64_t lowest,
                                          std::int64_t highest);

}  // namespace runtime::controller
