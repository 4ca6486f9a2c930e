// Page texts and sections. Texts are stored exactly as given; sections are
// kept in the order given, without sorting or checking their page numbers.
#include "store/internal/section_rows.h"
#include "store/internal/sqlite.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace store {

// Reads and writes a book's page texts and its outline sections. The two outline writers share
// replace_sections, which deletes the old rows and calls insert_sections, and each runs it in one
// transaction with its settings, so a failure restores the earlier outline and flags together. The
// pending setting links them: save_inferred_sections acts only while it is "1", and both writers
// set it to "0" after a successful write. An outline saved from the source therefore shuts out an
// inferred one that starts later.
common::Status detail::insert_sections(sqlite3* db, std::int64_t book_id,
                                       const std::vector<common::OutlineSection>& sections) {
    QD_TRY_ASSIGN(sql::Statement insert,
                  sql::Statement::prepare(db, "INSERT INTO book_section(book_id,ordinal,kind,title,start_page,end_page) "
                                              "VALUES (?1,?2,?3,?4,?5,?6)"));
    for (std::size_t j = 0; j < sections.size(); ++j) {
        const auto& s = sections[j];
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset must come before the bind in each round.
        insert.reset();
        QD_TRY(insert.bind(book_id, j, s.kind, s.title, s.start_page, s.end_page));
        QD_TRY(insert.step());
    }
    return {};
}

namespace {

PageRecord map_page(sql::Row& row) {
    // Columns are read by position, so each query using this mapper must select id, ordinal and
    // text in that order.
    return PageRecord{.id = row.int64(), .ordinal = row.int64(), .text = row.text()};
}

// Replaces the book's sections; ordinals restart at 0.
common::Status replace_sections(sqlite3* db, std::int64_t book_id,
                                const std::vector<common::OutlineSection>& sections) {
    // Not atomic by itself: callers wrap it in a transaction, or a failed insert would leave the
    // book with its old sections gone.
    QD_TRY(sql::execute(db, "DELETE FROM book_section WHERE book_id=?1", book_id));
    return detail::insert_sections(db, book_id, sections);
}

common::Status clear_outline_pending(sqlite3* db, std::int64_t book_id) {
    return sql::run(db, "INSERT INTO setting(key,value) VALUES (?1,'0') ON CONFLICT(key) DO UPDATE SET value='0'",
                        setting_key::ai_outline_pending_v1(book_id));
}

}  // namespace

common::Result<std::vector<PageRecord>> Store::pages(std::int64_t book_id) {
    return sql::query_rows(db_, "SELECT id,ordinal,text FROM page WHERE book_id=?1 ORDER BY ordinal", map_page,
                           book_id);
}

common::Result<std::vector<PageRecord>> Store::pages_in_range(std::int64_t book_id, std::int64_t first_page,
                                                              std::int64_t last_page) {
    // Both bounds are inclusive, and a first page above the last gives an empty list.
    return sql::query_rows(db_,
                           "SELECT id,ordinal,text FROM page WHERE book_id=?1 AND ordinal BETWEEN ?2 AND ?3 "
                           "ORDER BY ordinal",
                           map_page, book_id, first_page, last_page);
}

common::Result<std::optional<std::int64_t>> Store::page_ordinal(std::int64_t page_id) {
    return sql::query_row(
        db_, "SELECT ordinal FROM page WHERE id=?1", [](sql::Row& row) { return row.int64(); }, page_id);
}

common::Status Store::update_page_text(std::int64_t page_id, std::string_view text) {
    // The changed-row count is dropped, so an unknown page id still reports success.
    return sql::run(db_, "UPDATE page SET text=?2 WHERE id=?1", page_id, text);
}

common::Result<bool> Store::update_page_text_if_unchanged(std::int64_t page_id, std::string_view expected,
                                                          std::string_view text) {
    QD_TRY_ASSIGN(std::int64_t changed,
                  sql::execute(db_, "UPDATE page SET text=?1 WHERE id=?2 AND text=?3", text, page_id, expected));
    return changed == 1;
}

common::Result<std::vector<common::OutlineSection>> Store::sections(std::int64_t book_id) {
    return sql::query_rows(
        db_, "SELECT kind,title,start_page,end_page FROM book_section WHERE book_id=?1 ORDER BY ordinal",
        [](sql::Row& row) {
            // Page numbers are read as non-negative, so a negative one fails the whole read.
            return common::OutlineSection{
                .kind = row.text(), .title = row.text(), .start_page = row.size(), .end_page = row.size()};
        },
        book_id);
}

common::Result<bool> Store::save_source_outline(std::int64_t book_id,
                                                const std::vector<common::OutlineSection>& sections) {
    // An empty outline changes nothing, and a pending inference stays pending.
    if (sections.empty()) return false;
    return sql::transaction(db_, [&]() -> common::Result<bool> {
        QD_TRY(replace_sections(db_, book_id, sections));
        QD_TRY(sql::execute(db_,
                            "INSERT INTO setting(key,value) VALUES (?1,'1') ON CONFLICT(key) DO UPDATE SET value='1'",
                            setting_key::source_outline_v2(book_id)));
        QD_TRY(clear_outline_pending(db_, book_id));
        return true;
    });
}

common::Result<bool> Store::save_inferred_sections(std::int64_t book_id,
                                                   const std::vector<common::OutlineSection>& sections) {
    QD_TRY_ASSIGN(auto pending, setting(setting_key::ai_outline_pending_v1(book_id)));
    // A missing setting and "0" are treated alike: nothing is written.
    if (pending != "1") return false;
    return sql::transaction(db_, [&]() -> common::Result<bool> {
        // An empty result keeps the sections already stored but still clears the flag, so the
        // inference counts as finished and later calls return false at once.
        if (!sections.empty()) QD_TRY(replace_sections(db_, book_id, sections));
        QD_TRY(clear_outline_pending(db_, book_id));
        return !sections.empty();
    });
}

}  // namespace store
