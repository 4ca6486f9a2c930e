// The shelf and its queries: books, sections, study history, reading
// progress, page texts and teaching ranges, and the reading position that
// arrives from another device. All run under the runtime and library locks.
#include <algorithm>
#include <limits>

#include "answer/prompts/mode.h"
#include "commands/common/decimal_text.h"
#include "commands/common/library_access.h"
#include "commands/library/library_commands.h"
#include "commands/common/reply_records.h"
#include "narration/lesson_source.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace commands {
namespace {

// Passed to the store as the limit for history across books.
constexpr std::int64_t kRecentHistoryLimit = 250;
// A teaching range covers the page and at most nine after it.
constexpr std::int64_t kTeachingRangeExtra = 9;
constexpr std::string_view kBriefStyle = answer::prompts::style_id(answer::prompts::Mode::Brief);

// A stored section, as `book_sections` answers it, with whether its pages
// are front matter that narration refuses to teach (so the window does not
// offer it as a chapter).
struct SectionReply {
    // A reference into the caller's section list, which must outlive the reply.
    const common::OutlineSection& section;
    bool front_matter = false;
};

// Front matter is the one member computed for the reply; the others come from the stored section.
void write_json(common::JsonWriter& w, const SectionReply& r) {
    w.begin_object();
    w.key("kind").string(r.section.kind).key("title").string(r.section.title);
    w.key("start_page").i64(static_cast<std::int64_t>(r.section.start_page));
    w.key("end_page").i64(static_cast<std::int64_t>(r.section.end_page));
    w.key("front_matter").boolean(r.front_matter);
    w.end_object();
}

// Moves the strings out of the record, so the caller must not use the book's texts afterwards.
BookSummary summary_of(store::BookRecord& book) {
    return BookSummary{
        .id = book.id,
        .title = std::move(book.title),
        .mode = std::move(book.mode),
        .category = std::move(book.category),
        .imported_at = std::move(book.imported_at),
        .last_studied_at = std::move(book.last_activity),
        .source_sha256 = std::move(book.source_sha256),
        .page_count = book.page_count,
        // The newest study recap tells more than the first overview.
        .overview = book.last_summary ? std::move(book.last_summary) : std::move(book.overview),
    };
}

// Gives the first and last page, both inclusive, to teach from when starting at `page`. The stored
// end is trusted only within limits: for page 12, a stored 15 gives 12 to 15, a stored 40 is cut
// to 21, and a stored 8 is raised to 12. Without a usable stored end the range is the page alone.
common::Result<std::pair<std::int64_t, std::int64_t>> teaching_range(store::Store& store, std::int64_t book_id,
                                                                     std::int64_t page) {
    // The page record is needed for its id, since the stored end is keyed by page id and mode
    // rather than by page number.
    QD_TRY_ASSIGN(auto found, store.pages_in_range(book_id, page, page));
    if (found.empty()) return std::pair{page, page};
    QD_TRY_ASSIGN(std::string mode, store.book_cache_mode(book_id, kBriefStyle));
    QD_TRY_ASSIGN(auto stored, store.setting(store::setting_key::teaching_source_end(found.front().id, mode)));
    // Text that is not a strict integer counts as no stored end rather than as an error.
    std::optional<std::int64_t> end = stored ? parse_strict_i64(*stored) : std::nullopt;
    if (!end) return std::pair{page, page};
    // Adding nine to a page near the largest 64-bit value would overflow, which is undefined for
    // signed integers, so the cap stops at that value.
    std::int64_t cap = page > std::numeric_limits<std::int64_t>::max() - kTeachingRangeExtra
                           ? std::numeric_limits<std::int64_t>::max()
                           : page + kTeachingRangeExtra;
    // The lower bound is applied before the cap; as the cap is never below the page, the result
    // stays at or after it.
    return std::pair{page, std::min(std::max(*end, page), cap)};
}

}  // namespace

common::Result<JsonText> handle_recent_books(const Env& env, const Args&) {
    return with_library(*env.app_state, [](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto books, library_result(store.books()));
        std::vector<BookSummary> shelf;
        shelf.reserve(books.size());
        // Taken by non-const reference because summary_of empties the records; the list is not
        // used again.
        for (auto& book : books) shelf.push_back(summary_of(book));
        return list_reply(shelf);
    });
}

// Answers the stored sections in store order, each with its front matter flag.
common::Result<JsonText> handle_book_sections(const Env& env, const Args& args) {
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        const std::int64_t book_id = args.i64("bookId");
        QD_TRY_ASSIGN(auto sections, library_result(store.sections(book_id)));
        std::vector<store::PageRecord> pages;
        // Page texts serve the front matter check alone, so a book without sections skips loading
        // them.
        if (!sections.empty()) {
            QD_TRY_ASSIGN(pages, library_result(store.pages(book_id)));
        }
        std::vector<SectionReply> replies;
        // The check gets the whole section list and an index, not one section. The replies point
        // into `sections`, which lives until the list is written.
        for (std::size_t i = 0; i < sections.size(); ++i)
            replies.push_back({sections[i], runtime::narration::is_front_matter_section(pages, sections, i)});
        return list_reply(replies);
    });
}

// Copies one book's study log into reply records, moving the texts; a store error ends the command
// before any reply is built.
common::Result<JsonText> handle_study_history(const Env& env, const Args& args) {
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto entries, library_result(store.study_history(args.i64("bookId"))));
        std::vector<StudyLogEntry> history;
        history.reserve(entries.size());
        for (auto& e : entries)
            history.push_back({std::move(e.category), e.start_page, e.end_page, std::move(e.summary),
                               std::move(e.completed_at)});
        return list_reply(history);
    });
}

// Like the single-book history, but each entry also carries its book's id and title, since entries
// of different books are mixed.
common::Result<JsonText> handle_recent_history(const Env& env, const Args&) {
    return with_library(*env.app_state, [](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto entries, library_result(store.recent_study_history(kRecentHistoryLimit)));
        std::vector<RecentStudyEntry> history;
        history.reserve(entries.size());
        for (auto& e : entries)
            history.push_back({e.book_id, std::move(e.title), std::move(e.category), e.start_page, e.end_page,
                               std::move(e.summary), std::move(e.completed_at)});
        return list_reply(history);
    });
}

common::Result<JsonText> handle_book_progress(const Env& env, const Args& args) {
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto progress, library_result(store.book_progress(args.i64("bookId"))));
        // No saved progress is a normal answer, sent as null, so the caller can tell it from a
        // position at the start of the book.
        if (!progress) return Json(nullptr);
        return record_reply(
            BookProgress{progress->page_ordinal, progress->sentence_index, std::move(progress->sentence_text)});
    });
}

common::Result<JsonText> handle_cloud_apply_last_active(const Env& env, const Args& args) {
    std::int64_t book_id = args.i64("bookId");
    // Out-of-range positions are clamped rather than refused: page 0 becomes 1 and sentence -3
    // becomes 0. Pages count from 1 and sentences from 0.
    std::int64_t page = std::max<std::int64_t>(args.i64("page"), 1);
    std::int64_t sentence = std::max<std::int64_t>(args.i64("sentenceIndex"), 0);
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        // Two statements, not one transaction: a saved position stays when
        // the mark fails.
        QD_TRY(library_result(store.save_position(book_id, page, sentence)));
        // Runs after the position is saved, so a failed save returns early and does not mark the
        // book as studied.
        QD_TRY(library_result(store.mark_studied(book_id)));
        return Json(nullptr);
    });
}

// Answers the stored page texts of the range with their page numbers. The bounds go to the store
// as they were given, without a check here.
common::Result<JsonText> handle_source_pages(const Env& env, const Args& args) {
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto pages, library_result(store.pages_in_range(args.i64("bookId"), args.i64("startPage"),
                                                                      args.i64("endPage"))));
        std::vector<SourcePage> replies;
        replies.reserve(pages.size());
        // The text is moved, not copied, as page texts can be long and the records are dropped
        // afterwards.
        for (auto& page : pages) replies.push_back({page.ordinal, std::move(page.text)});
        return list_reply(replies);
    });
}

common::Result<JsonText> handle_teaching_source_range(const Env& env, const Args& args) {
    return with_library(*env.app_state, [&](store::Store& store, StudySession&) -> common::Result<JsonText> {
        QD_TRY_ASSIGN(auto range, library_result(teaching_range(store, args.i64("bookId"), args.i64("page"))));
        // Sent as a two-element array, first page then last, such as [12,21].
        return Json::array({range.first, range.second});
    });
}

}  // namespace commands
