// Narration::next_brief_ordinal, brief_start_ordinal and
// prepare_brief_start: the study session's questions about slice starts,
// and the start of brief or story narration at a position. Page texts are
// changed here only through update_page_text_if_unchanged, so a text
// another thread has changed meanwhile is never overwritten.
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "ingest/document.h"
#include "ingest/page_classes.h"
#include "ingest/text_quality.h"
#include "narration/brief_lessons.h"
#include "narration/narration.h"
#include "narration/page_text_repair.h"
#include "narration/scanned_page.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

using answer::prompts::Mode;

// Pages near the position recognised when nothing readable is found there.
constexpr std::size_t kPagesRecognisedAhead = 10;

// One readable page is enough, even if the rest of the slice is blank. Both ends of the slice are
// included.
bool holds_readable_page(const std::vector<store::PageRecord>& pages, const PageSpan& slice) {
    return std::any_of(pages.begin(), pages.end(), [&](const store::PageRecord& page) {
        return page.ordinal >= slice.first && page.ordinal <= slice.last && is_readable_page_text(page.text);
    });
}

// Stricter than holds_readable_page in that it consults the outline too, so a slice can be
// readable and still hold nothing to teach.
bool holds_lesson_page(const std::vector<store::PageRecord>& pages, const std::vector<common::OutlineSection>& sections,
                       const PageSpan& slice) {
    return std::any_of(pages.begin(), pages.end(), [&](const store::PageRecord& page) {
        return page.ordinal >= slice.first && page.ordinal <= slice.last && is_lesson_page(page, sections);
    });
}

// The first slice ending at or after `ordinal` that holds readable text; a
// brief lesson passes over slices of nothing but front matter to the first
// one that is taught, and keeps the first readable one when none is, so
// that its preparation says why.
std::vector<PageSpan>::const_iterator first_slice_from(const std::vector<store::PageRecord>& pages,
                                                       const std::vector<common::OutlineSection>& sections,
                                                       const std::vector<PageSpan>& slices, std::int64_t ordinal,
                                                       bool story, bool by_start) {
    // The two ways of matching differ inside a slice. With slices 1–5 and 6–10 and ordinal 3,
    // matching by start gives 6–10, while matching by end gives 1–5, the slice that contains the
    // page.
    auto reaches = [&](const PageSpan& slice) { return (by_start ? slice.first : slice.last) >= ordinal; };
    // Story slices are taken as planned, with no check for readable or taught pages.
    if (story)
        return std::find_if(slices.begin(), slices.end(), reaches);
    auto taught = std::find_if(slices.begin(), slices.end(), [&](const PageSpan& slice) {
        return reaches(slice) && holds_lesson_page(pages, sections, slice);
    });
    if (taught != slices.end()) return taught;
    return std::find_if(slices.begin(), slices.end(),
                        [&](const PageSpan& slice) { return reaches(slice) && holds_readable_page(pages, slice); });
}

bool has_devanagari(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = common::next_code_point(text, at);
        // The Unicode Devanagari block; a single character from it is enough.
        if (c >= 0x0900 && c <= 0x097F) return true;
    }
    return false;
}

bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

// Replaces the page's text unless it changed meanwhile; the record follows
// the stored text.
common::Status replace_text(store::Store& store, store::PageRecord& page, std::string text) {
    // The store compares against the text this record was read with. A refused write still counts
    // as success, so one page edited elsewhere does not stop the whole preparation.
    QD_TRY_ASSIGN(const bool updated, store.update_page_text_if_unchanged(page.id, page.text, text));
    if (updated) page.text = std::move(text);
    return {};
}

enum class Query { Next, Start };

// Shared by both public queries. An empty result means that no slice fits, which is kept apart
// from a store failure. The slices come from brief_slices, so recorded source ends shape the
// answer just as they do in prepare_brief_start.
common::Result<std::optional<std::int64_t>> slice_start(store::Store& store, std::int64_t book_id, bool story,
                                                        std::int64_t ordinal, std::optional<PageSpan> range,
                                                        Query query) {
    QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, store.pages(book_id));
    QD_TRY_ASSIGN(const std::vector<common::OutlineSection> sections, store.sections(book_id));
    QD_TRY_ASSIGN(const std::vector<PageSpan> slices, brief_slices(store, pages, sections, range, story));
    if (pages.empty()) return std::nullopt;
    // Next matches on a slice's first page and Start on its last, so only Start can return an
    // ordinal before the one asked for.
    const auto slice = first_slice_from(pages, sections, slices, ordinal, story, query == Query::Next);
    if (slice == slices.end()) return std::nullopt;
    return slice->first;
}

}  // namespace

common::Result<std::optional<std::int64_t>> Narration::next_brief_ordinal(store::Store& store, std::int64_t book_id,
                                                                          bool story, std::int64_t ordinal,
                                                                          std::optional<PageSpan> range) {
    return slice_start(store, book_id, story, ordinal, range, Query::Next);
}

common::Result<std::optional<std::int64_t>> Narration::brief_start_ordinal(store::Store& store, std::int64_t book_id,
                                                                           bool story, std::int64_t ordinal,
                                                                           std::optional<PageSpan> range) {
    return slice_start(store, book_id, story, ordinal, range, Query::Start);
}

// Repairs page texts first, then plans slices from the repaired texts and prepares the one that
// serves the position. The order matters because grouping, language splits and the choice of slice
// all read those texts. The local page records are updated along with the store, so the later
// steps work on the new text without reading the pages again.
common::Status Narration::prepare_brief_start(store::Store& store, std::int64_t book_id, bool story,
                                              std::int64_t position, std::optional<PageSpan> range,
                                              std::uint64_t session, std::size_t start_sentence,
                                              std::function<void()> on_first_sentence) {
    QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, store.book(book_id));
    if (!book) return common::fail(fmt::format("book {} does not exist", book_id));
    QD_TRY_ASSIGN(std::vector<store::PageRecord> pages, store.pages(book_id));
    const std::filesystem::path source = book->source_path;
    const bool pdf = is_recognisable_pdf(source);

    if (pdf) {
        if (auto legacy = ingest::legacy_hindi_page_indices(source)) {
            for (const std::size_t index : *legacy) {
                // The indices come from the PDF file and the records from the store, so the two
                // may differ in length.
                if (index >= pages.size()) continue;
                store::PageRecord& page = pages[index];
                // Pages that already hold Devanagari need no mark, and pages that already look
                // corrupted are skipped, which also keeps a second run from adding the prefix
                // twice.
                if (has_devanagari(page.text) || ingest::text_looks_corrupted(page.text)) continue;
                // Marked so that it looks corrupted and is recognised before it is taught.
                QD_TRY(replace_text(store, page, std::string(ingest::kUnconvertedLegacyPrefix) + page.text));
            }
        }
    }

    // Only a book without any text at all is read again; one page with text is enough to skip
    // this. An empty page list passes the test too, but then count is 0 and nothing is written.
    if (pdf && std::all_of(pages.begin(), pages.end(), [](const auto& page) { return is_blank(page.text); })) {
        QD_TRY_ASSIGN(ingest::Document reread, ingest::Document::from_pdf_initial(source, book->title));
        // Pages are paired by position, so only the part both lists share can be filled.
        const std::size_t count = std::min(pages.size(), reread.pages.size());
        for (std::size_t i = 0; i < count; ++i) {
            // A page that is still blank after the second reading has nothing to offer and costs
            // no write.
            if (is_blank(reread.pages[i].text)) continue;
            QD_TRY(replace_text(store, pages[i], std::move(reread.pages[i].text)));
        }
    }

    QD_TRY_ASSIGN(const std::vector<common::OutlineSection> sections, store.sections(book_id));

    if (!story && pdf) {
        // A trial plan made from the texts alone, used only to decide whether recognition is
        // needed. The plan that is acted on is made further down, once recognition may have added
        // text.
        const std::vector<PageSpan> plan = plan_brief_slices(pages, sections, range, false);
        const bool found = std::any_of(plan.begin(), plan.end(), [&](const PageSpan& slice) {
            return slice.last >= position && holds_readable_page(pages, slice);
        });
        if (!found) {
            std::size_t considered = 0;
            for (store::PageRecord& page : pages) {
                // Pages that already have text use up the allowance as well, so the search stays
                // near the position: from page 40 in a book numbered without gaps it looks at 40
                // to 49 and no further.
                if (considered == kPagesRecognisedAhead) break;
                if (page.ordinal < position || (range && page.ordinal > range->last)) continue;
                ++considered;
                // Asked again before each page because recognition can take long and a newer
                // session may have begun. Stopping then is not an error, and pages already
                // recognised keep their text.
                if (this->session() != session) return {};
                if (!is_blank(page.text)) continue;
                // A page that yields no text is passed over, and the loop goes on to the next one.
                if (std::optional<std::string> text = recognise_scanned_page(source, page.ordinal))
                    QD_TRY(replace_text(store, page, std::move(*text)));
            }
        }
    }

    // Planned again from the texts as they stand now, this time with the ends recorded for stored
    // scripts.
    QD_TRY_ASSIGN(const std::vector<PageSpan> slices, brief_slices(store, pages, sections, range, story));
    // Matched by last page, so a position in the middle of a slice selects that slice rather than
    // the one after it.
    const auto chosen = first_slice_from(pages, sections, slices, position, story, false);
    if (chosen == slices.end())
        return common::fail(
            "No readable lesson content was found at this location. Check that the PDF has downloaded and its "
            "pages contain readable text.");

    // The start sentence belongs to the lesson that begins exactly at the position. For position
    // 12 inside a slice 10–14, or when a later slice is chosen, narration starts at sentence 0.
    ReadyNotice start_request{.start = chosen->first == position ? start_sentence : 0,
                              .callback = std::move(on_first_sentence)};
    return prepare_brief_slice(store, book_id, story ? Mode::Story : Mode::Brief, book->title, pages, chosen->first,
                               chosen->last, session, start_request);
}

}  // namespace runtime::narration
