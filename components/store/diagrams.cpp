// Diagram records: script diagrams (one per page and cache-mode key), the
// local scan's diagrams with the scanner version per page, and answer
// diagrams. Specifications are stored and served as opaque text.
#include "store/internal/sqlite.h"
#include "store/store.h"

namespace store {

// Both page limits are inclusive. Within a page the script's diagrams come first, then the others,
// each group in order of id. Rows are read for all languages and then filtered here, because the
// language is part of the mode key and not a column of its own.
common::Result<std::vector<PageDiagramRecord>> Store::page_diagrams(std::int64_t book_id, std::int64_t first_page,
                                                                    std::int64_t last_page) {
    QD_TRY_ASSIGN(auto rows, sql::query_rows(
                                 db_,
                                 "SELECT page,source,mode,sentence_index,anchor,spec FROM page_diagram "
                                 "WHERE book_id=?1 AND page BETWEEN ?2 AND ?3 "
                                 "ORDER BY page, CASE source WHEN 'script' THEN 0 ELSE 1 END, id",
                                 [](sql::Row& row) {
                                     // The getters read one column after another, so the fields
                                     // must keep the order of the SELECT list.
                                     return PageDiagramRecord{.page = row.int64(),
                                                              .source = row.text(),
                                                              .mode = row.optional_text(),
                                                              .sentence_index = row.optional_int64(),
                                                              .anchor = row.optional_text(),
                                                              .spec = row.text()};
                                 },
                                 book_id, first_page, last_page));
    QD_TRY_ASSIGN(std::string language, output_language(book_id));

    std::vector<PageDiagramRecord> out;
    for (auto& row : rows) {
        // Rows without a mode, as save_local_diagrams writes them, belong to no language and pass
        // unfiltered.
        if (row.mode) {
            std::size_t at = row.mode->find('@');
            // The language is what follows the first "@", and a key without one counts as English.
            // If the book's output language is "fr", "story@fr" is kept, while "story@hi" and
            // plain "story" are skipped.
            std::string_view row_language =
                at == std::string::npos ? std::string_view("en") : std::string_view(*row.mode).substr(at + 1);
            if (row_language != language) continue;
            // Callers get the style alone: "story@fr" is cut at position 5 to "story". The cut has
            // to come after the comparison, because row_language is a view into this same string.
            if (at != std::string::npos) row.mode->resize(at);
        }
        out.push_back(std::move(row));
    }
    return out;
}

// Replaces the script diagram for one page and one cache-mode key; those under other keys stay.
// Passing no spec only removes the old diagram, which is how a page is recorded as having none.
common::Status Store::save_script_diagram(std::int64_t book_id, std::int64_t page, std::string_view mode,
                                          std::optional<std::int64_t> sentence_index,
                                          std::optional<std::string_view> anchor,
                                          std::optional<std::string_view> spec) {
    // The key, not the bare mode, is used for both the delete and the insert. If the two differed,
    // old rows would pile up beside the new one.
    QD_TRY_ASSIGN(std::string key, book_cache_mode(book_id, mode));
    return sql::transaction(db_, [&]() -> common::Status {
        QD_TRY(sql::run(db_, "DELETE FROM page_diagram WHERE book_id=?1 AND page=?2 AND source='script' AND mode=?3",
                        book_id, page, key));
        if (!spec) return {};
        return sql::run(db_,
                        "INSERT INTO page_diagram(book_id,page,source,mode,sentence_index,anchor,spec) "
                        "VALUES (?1,?2,'script',?3,?4,?5,?6)",
                        book_id, page, key, sentence_index, anchor, *spec);
    });
}

// Replaces all local diagrams of the page as one set and notes the scanner version in the same
// transaction, so diagrams and version change together. Script diagrams are not touched.
common::Status Store::save_local_diagrams(std::int64_t book_id, std::int64_t page, std::int64_t version,
                                          const std::vector<std::string>& specs) {
    return sql::transaction(db_, [&]() -> common::Status {
        QD_TRY(sql::run(db_, "DELETE FROM page_diagram WHERE book_id=?1 AND page=?2 AND source='local'", book_id,
                        page));
        QD_TRY_ASSIGN(sql::Statement insert,
                      sql::Statement::prepare(
                          db_, "INSERT INTO page_diagram(book_id,page,source,spec) VALUES (?1,?2,'local',?3)"));
        for (const auto& spec : specs) {
            insert.reset();
            QD_TRY(insert.bind(book_id, page, spec));
            QD_TRY(insert.step());
        }
        // The version is written even when specs is empty. Only this row tells a page that was
        // scanned without a find from one never scanned. A repeated scan updates the existing row
        // through the conflict on (book_id, page).
        return sql::run(db_,
                        "INSERT INTO page_diagram_scan(book_id,page,version) VALUES (?1,?2,?3) "
                        "ON CONFLICT(book_id,page) DO UPDATE SET version=excluded.version",
                        book_id, page, version);
    });
}

// An empty result means that no scan has been recorded for the page. A caller can compare a
// present value with its own scanner version to decide whether to scan again.
common::Result<std::optional<std::int64_t>> Store::local_diagram_version(std::int64_t book_id, std::int64_t page) {
    return sql::query_row(
        db_, "SELECT version FROM page_diagram_scan WHERE book_id=?1 AND page=?2",
        [](sql::Row& row) { return row.int64(); }, book_id, page);
}

// Unlike page_diagrams, this applies no language filter. Both page limits are inclusive, and ids
// are included so that a single entry can be passed to delete_answer_diagram.
common::Result<std::vector<AnswerDiagramRecord>> Store::answer_diagrams(std::int64_t book_id, std::int64_t first_page,
                                                                        std::int64_t last_page) {
    return sql::query_rows(
        db_,
        "SELECT id,page,question,answer,anchor,spec,created_at FROM answer_diagram "
        "WHERE book_id=?1 AND page BETWEEN ?2 AND ?3 ORDER BY page, id",
        [](sql::Row& row) {
            return AnswerDiagramRecord{.id = row.int64(),
                                       .page = row.int64(),
                                       .question = row.text(),
                                       .answer = row.text(),
                                       .anchor = row.optional_text(),
                                       .spec = row.text(),
                                       .created_at = row.text()};
        },
        book_id, first_page, last_page);
}

// Each call adds a new row, so asking the same question twice keeps both answers. created_at is
// not given here and is left to the table.
common::Result<std::int64_t> Store::save_answer_diagram(std::int64_t book_id, std::int64_t page,
                                                        std::string_view question, std::string_view answer,
                                                        std::optional<std::string_view> anchor,
                                                        std::string_view spec) {
    QD_TRY(sql::run(db_,
                    "INSERT INTO answer_diagram(book_id,page,question,answer,anchor,spec) VALUES (?1,?2,?3,?4,?5,?6)",
                    book_id, page, question, answer, anchor, spec));
    // Must follow the insert directly: another insert on this connection would change the id that
    // is returned.
    return sqlite3_last_insert_rowid(db_);
}

// The row must match both the book and the id, so an id belonging to another book deletes nothing.
common::Status Store::delete_answer_diagram(std::int64_t book_id, std::int64_t diagram_id) {
    return sql::run(db_, "DELETE FROM answer_diagram WHERE book_id=?1 AND id=?2", book_id, diagram_id);
}

}  // namespace store
