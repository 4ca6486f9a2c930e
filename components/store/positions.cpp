// Reading positions, the study log and narrated pages. Explicit stamps carry
// milliseconds while column defaults carry whole seconds, and merged entries
// from other devices carry "T...Z" texts, so history is ordered through
// julianday, never by text.
#include <algorithm>

#include "answer/prompts/mode.h"
#include "store/internal/sqlite.h"
#include "store/store.h"

namespace store {
namespace {

// Stores where reading stopped in each book, which study runs were finished and which pages were
// narrated. Positions are one row per book, overwritten on each save, while the study log grows by
// a row per run. book_progress joins the position to its script sentence, and for that it needs
// the same cache-mode key the script was stored under, which it gets from page_cache_mode or
// book_cache_mode. Saving a log entry also stamps the book as studied, through the statement that
// mark_studied uses.
constexpr std::string_view kMarkStudied =
    "UPDATE book SET last_studied_at=strftime('%Y-%m-%d %H:%M:%f','now') WHERE id=?1";

}  // namespace

common::Result<std::optional<SavedPosition>> Store::position(std::int64_t book_id) {
    return sql::query_row(
        db_, "SELECT page_ordinal,sentence_index FROM position WHERE book_id=?1",
        [](sql::Row& row) { return SavedPosition{row.int64(), row.int64()}; }, book_id);
}

common::Status Store::save_position(std::int64_t book_id, std::int64_t page_ordinal, std::int64_t sentence_index) {
    // The conflict on book_id turns a second save into an update; "excluded" names the row that
    // was offered for insertion.
    return sql::run(db_,
                    "INSERT INTO position(book_id,page_ordinal,sentence_index,updated_at) "
                    "VALUES (?1,?2,?3,strftime('%Y-%m-%d %H:%M:%f','now')) "
                    "ON CONFLICT(book_id) DO UPDATE SET page_ordinal=excluded.page_ordinal,"
                    "sentence_index=excluded.sentence_index, updated_at=excluded.updated_at",
                    book_id, page_ordinal, sentence_index);
}

common::Result<std::optional<ReadingProgress>> Store::book_progress(std::int64_t book_id) {
    QD_TRY_ASSIGN(auto record, book(book_id));
    // A book without a mode of its own uses the Brief style. An unknown book gets it too, but the
    // join with book in the last query then yields no row.
    std::string style = record && record->mode ? *record->mode : std::string(answer::prompts::style_id(answer::prompts::Mode::Brief));

    // The key follows the saved page's language; without that page, the book's.
    QD_TRY_ASSIGN(auto page_id, sql::query_row(
                                    db_,
                                    "SELECT p.id FROM position pos JOIN page p ON p.book_id=pos.book_id "
                                    "AND p.ordinal=pos.page_ordinal WHERE pos.book_id=?1",
                                    [](sql::Row& row) { return row.int64(); }, book_id));
    std::string key;
    if (page_id) {
        QD_TRY_ASSIGN(key, page_cache_mode(*page_id, style));
    } else {
        QD_TRY_ASSIGN(key, book_cache_mode(book_id, style));
    }

    // The inner join drops a position whose book is gone. The left joins keep one whose page or
    // sentence is missing, and the text is then empty: a position at page 12, sentence 5 is still
    // returned when that script has only three sentences.
    return sql::query_row(
        db_,
        "SELECT pos.page_ordinal,pos.sentence_index,ss.text FROM position pos "
        "JOIN book b ON b.id=pos.book_id "
        "LEFT JOIN page p ON p.book_id=pos.book_id AND p.ordinal=pos.page_ordinal "
        "LEFT JOIN script_sentence ss ON ss.page_id=p.id AND ss.mode=?2 AND ss.sentence_index=pos.sentence_index "
        "WHERE pos.book_id=?1",
        [](sql::Row& row) { return ReadingProgress{row.int64(), row.int64(), row.optional_text()}; }, book_id, key);
}

common::Status Store::mark_studied(std::int64_t book_id) { return sql::run(db_, kMarkStudied, book_id); }

common::Status Store::save_study_log(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page,
                                     std::string_view summary) {
    // Selecting from book copies its present category into the entry, so later category changes
    // leave the history alone. For an unknown book the select is empty: no row is added and the
    // call still succeeds.
    QD_TRY(sql::run(db_,
                    "INSERT INTO study_log(book_id,category,start_page,end_page,summary) "
                    "SELECT ?1,category,?2,?3,?4 FROM book WHERE id=?1",
                    book_id, first_page, last_page, summary));
    return sql::run(db_, kMarkStudied, book_id);
}

common::Result<std::vector<StudyLogRecord>> Store::study_history(std::int64_t book_id) {
    // The id settles ties between runs with equal times, putting the later inserted one first.
    return sql::query_rows(
        db_,
        "SELECT category,start_page,end_page,summary,completed_at FROM study_log WHERE book_id=?1 "
        "ORDER BY julianday(completed_at) DESC,id DESC",
        [](sql::Row& row) { return StudyLogRecord{row.text(), row.int64(), row.int64(), row.text(), row.text()}; },
        book_id);
}

common::Result<std::vector<RecentStudyRecord>> Store::recent_study_history(std::int64_t max_count) {
    return sql::query_rows(
        db_,
        "SELECT l.book_id,b.title,l.category,l.start_page,l.end_page,l.summary,l.completed_at\n"
        "FROM study_log l JOIN book b ON b.id=l.book_id\n"
        "ORDER BY julianday(l.completed_at) DESC,l.id DESC LIMIT ?1",
        [](sql::Row& row) {
            // The order here must follow the select list, since each read takes the next column.
            return RecentStudyRecord{row.int64(), row.text(),  row.text(), row.int64(),
                                     row.int64(), row.text(), row.text()};
        },
        std::max<std::int64_t>(max_count, 1));
}

common::Result<std::vector<std::int64_t>> Store::narrated_pages(std::int64_t book_id) {
    return sql::query_rows(
        db_, "SELECT page FROM narrated_page WHERE book_id=?1 ORDER BY page",
        [](sql::Row& row) { return row.int64(); }, book_id);
}

common::Status Store::mark_pages_narrated(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page) {
    std::int64_t start = std::max<std::int64_t>(first_page, 1);
    // Needed by the loop below, which stops only on reaching last_page exactly. A range of -2 to 3
    // marks pages 1, 2 and 3, while -5 to 0 marks none and succeeds.
    if (last_page < start) return {};
    // Pages already marked are skipped without an error, so overlapping ranges can be marked
    // again.
    QD_TRY_ASSIGN(sql::Statement stmt,
                  sql::Statement::prepare(db_, "INSERT OR IGNORE INTO narrated_page(book_id,page) VALUES (?1,?2)"));
    // Counted so that a last page of INT64_MAX cannot overflow the loop.
    for (std::int64_t page = start;; ++page) {
        stmt.reset();
        QD_TRY(stmt.bind(book_id, page));
        QD_TRY(stmt.step());
        if (page == last_page) break;
    }
    return {};
}

}  // namespace store
