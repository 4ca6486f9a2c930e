// Narration::prepare_ahead: the pages after the learner's position made
// ready in the background. Local diagrams come first (cheap, no tutor),
// then page scripts and their audio page by page, or the next slices in the
// brief and story styles. Every step first waits out a pause and ends
// quietly once the session has moved on.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "diagram/from_page_text.h"
#include "narration/brief_lessons.h"
#include "narration/narration.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

using answer::prompts::Mode;

// Pages scanned by an older version of the page-text diagrams are scanned
// again.
constexpr std::size_t kMaxPagesAhead = 10;
// Slices starting this many pages after the position are left for later.
constexpr std::int64_t kSlicePagesAhead = 10;

bool page_in_range(const store::PageRecord& page, const std::optional<PageSpan>& range) {
    return !range || (page.ordinal >= range->first && page.ordinal <= range->last);
}

}  // namespace

common::Status Narration::prepare_ahead(store::Store& store, std::int64_t book_id, Mode style,
                                        std::int64_t position, std::size_t count, std::optional<PageSpan> range,
                                        std::uint64_t session) {
    // False once the session has moved on: the work ends without a word.
    const auto checkpoint = [&] {
        wait_while_background_paused();
        return this->session() == session;
    };
    if (!checkpoint()) return {};

    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, store.book(book_id));
    if (!book) return common::fail(fmt::format("book {} does not exist", book_id));
    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, store.pages(book_id));

    // The story style draws no diagrams.
    if (style != Mode::Story) {
        const std::size_t wanted = std::max<std::size_t>(count, 1);
        std::size_t handled = 0;
        for (const store::PageRecord& page : pages) {
            if (handled >= wanted) break;
            if (page.ordinal < position || !page_in_range(page, range)) continue;
            if (!checkpoint()) return {};
            QD_TRY_ASSIGN(const std::optional<std::int64_t> version,
                          store.local_diagram_version(book_id, page.ordinal));
            if (version != diagram::kPageTextScanVersion) {
                std::vector<std::string> specs;
                for (const diagram::Json& spec : diagram::from_page_text(page.text)) {
                    specs.push_back(spec.dump(-1, ' ', false, diagram::Json::error_handler_t::replace));
                }
                QD_TRY(store.save_local_diagrams(book_id, page.ordinal, diagram::kPageTextScanVersion, specs));
            }
            ++handled;
        }
    }

    if (style != Mode::Brief && style != Mode::Story) {
        const std::size_t first = position < 2 ? 0 : static_cast<std::size_t>(position - 1);
        const std::size_t last = std::min(first + std::clamp<std::size_t>(count, 1, kMaxPagesAhead), pages.size());
        for (std::size_t index = first; index < last; ++index) {
            if (!checkpoint()) return {};
            QD_TRY_ASSIGN(const bool go_on,
                          prepare_page_ep(store, book_id, book->title, pages, index, style, session, ReadyNotice{}));
            if (!go_on) return {};
        }
        return {};
    }

    // A story retelling is told slice by slice like a brief lesson: told page
    // by page, one page's retelling would stand for its whole slice.
    QD_TRY_ASSIGN(const std::vector<common::OutlineSection> sections, store.sections(book_id));
    QD_TRY_ASSIGN(const std::vector<PageSpan> slices,
                  brief_slices(store, pages, sections, range, style == Mode::Story));
    auto next = std::ranges::find_if(
        slices, [&](const PageSpan& slice) { return slice.first <= position && position <= slice.last; });
    if (next == slices.end()) {
        next = std::ranges::find_if(slices, [&](const PageSpan& slice) { return slice.first >= position; });
    }
    const std::int64_t horizon = position > std::numeric_limits<std::int64_t>::max() - kSlicePagesAhead
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : position + kSlicePagesAhead;
    for (std::size_t prepared = 0; next != slices.end() && prepared < std::max<std::size_t>(count, 1);
         ++next, ++prepared) {
        if (next->first >= horizon) break;
        if (!checkpoint()) return {};
        ReadyNotice no_start;
        QD_TRY(prepare_brief_slice(store, book_id, style, book->title, pages, next->first, next->last, session,
                                   no_start));
    }
    return {};
}

}  // namespace runtime::narration
