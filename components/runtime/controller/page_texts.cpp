/*
 * Turns lists of page texts into (page number, text) pairs by linear scans that keep the input
 * order and copy each text they keep.
 */
#include "runtime/controller/page_texts.h"

#include <algorithm>

namespace runtime::controller {

std::vector<PageText> page_texts_by_page_id(std::span<const PageText> items, std::size_t last_index,
                                            std::span<const store::PageRecord> book_pages) {
    std::vector<PageText> out;
    // last_index is inclusive, hence the + 1; the min stops at the end of a shorter list.
    const std::size_t end = std::min(items.size(), last_index + 1);
    for (std::size_t i = 0; i < end; ++i) {
        auto page = std::find_if(book_pages.begin(), book_pages.end(),
                                 [&](const store::PageRecord& p) { return p.id == items[i].page; });
        // An item whose page id is not among the book's pages is dropped, so the result can be
        // shorter than the prefix scanned.
        if (page != book_pages.end()) out.push_back({page->ordinal, items[i].text});
    }
    return out;
}

std::vector<PageText> page_texts_in_range(std::span<const PageText> items, std::int64_t lowest,
                                          std::int64_t highest) {
    std::vector<PageText> out;
    for (const PageText& item : items)
        if (lowest <= item.page && item.page <= highest) out.push_back(item);
    return out;
}

}  // namespace runtime::controller
