// Books: import by source fingerprint, deletion with everything that hangs on
// a book, the metadata edits and the shelf listing.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "common/descriptor.h"
#include "common/sha256.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "store/internal/section_rows.h"
#include "store/internal/sqlite.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace store {
namespace {

// Reads until read() returns 0, so the size need not be known beforehand and an empty file yields
// an empty string. The whole content ends up in memory at once, which import_book needs in order
// to hash it.
common::Result<std::string> read_whole_file(const std::string& path) {
    const common::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return common::fail(std::strerror(errno));
    std::string bytes;
    std::array<char, 1 << 16> block;
    while (true) {
        ssize_t n = ::read(file.get(), block.data(), block.size());
        if (n < 0) {
            // A signal can interrupt read() before any byte arrives. That is no failure, so the
            // same read is tried again and nothing already appended is lost.
            if (errno == EINTR) continue;
            int saved = errno;
            return common::fail(std::strerror(saved));
        }
        if (n == 0) break;
        // Only the first n bytes of the block are valid: read() may return fewer than the 65536
        // asked for, and the rest holds bytes of an earlier round or none at all.
        bytes.append(block.data(), static_cast<std::size_t>(n));
    }
    return bytes;
}

// Runs a one-parameter statement once for each of `values`.
common::Status execute_each(sqlite3* db, std::string_view sql, const std::vector<std::string>& values) {
    // The statement is prepared once and shared by the whole list. With an empty list, such as the
    // page patterns of a book without pages, it is prepared but never stepped, and nothing
    // changes.
    QD_TRY_ASSIGN(sql::Statement stmt, sql::Statement::prepare(db, sql));
    for (const auto& value : values) {
        // A statement that has been stepped must be reset before SQLite accepts new bindings, so
        // the reset comes first in each round. On the first round it does no harm.
        stmt.reset();
        QD_TRY(stmt.bind(value));
        QD_TRY(stmt.step());
    }
    return {};
}

// Setting keys of one page that must go with its book: SQLite reuses the row
// ids of deleted rows, so a later page would otherwise inherit them.
void page_setting_keys(std::int64_t page_id, std::vector<std::string>& patterns, std::vector<std::string>& keys) {
    // These keys carry a further part after the page id, so they are collected as GLOB patterns.
    // The underscore before the star ends the id: the pattern for page 1, "teaching_revision_1_*",
    // does not match a key of page 12 such as "teaching_revision_12_x". GLOB also takes "_"
    // literally, where LIKE would treat it as a wildcard.
    for (std::string_view prefix : {"teaching_revision", "teaching_source_end", "study_content_prompt_v3",
                                    "vision_ocr_applied_v1"})
        patterns.push_back(fmt::format("{}_{}_*", prefix, page_id));
    // These keys depend on the page id alone, so delete_book matches them with "=" and not as
    // patterns.
    keys.push_back(setting_key::brief_content_prompt_v5(page_id));
    keys.push_back(setting_key::vision_ocr_updated_v1(page_id));
    keys.push_back(setting_key::ocr_word_boxes_v1(page_id));
    keys.push_back(setting_key::vision_ocr_v1_page(page_id));
}

// The getters take no column index: each reads the next column, and braced initializers run from
// left to right. The order of the fields here must therefore stay that of the columns in
// kBookSelect; a column added to one has to be added at the same place in the other.
BookRecord map_book(sql::Row& row) {
    return BookRecord{
        .id = row.int64(),
        .title = row.text(),
        .mode = row.optional_text(),
        .overview = row.optional_text(),
        .source_path = row.text(),
        .category = row.text(),
        .imported_at = row.text(),
        .last_activity = row.optional_text(),
        .page_count = row.int64(),
        .last_summary = row.optional_text(),
        .last_completed_at = row.optional_text(),
        .source_sha256 = row.optional_text(),
    };
}

// Times are compared through julianday() because their text forms differ. As plain text
// "2024-05-01T09:00:00Z" would sort after "2024-05-01 10:00:00", since "T" is greater than a
// space, although it is an hour earlier. The winning value is returned as stored. A book with no
// activity at all gets NULL here, for which books() has a fallback. Callers append their own WHERE
// or ORDER BY, so the text ends right after the FROM clause.
constexpr std::string_view kBookSelect =
    "SELECT b.id,b.title,b.mode,b.overview,b.source_path,b.category,b.imported_at,"
    "(SELECT activity.ts FROM (SELECT b.last_studied_at AS ts UNION ALL SELECT p.updated_at FROM position p "
    "WHERE p.book_id=b.id UNION ALL SELECT l.completed_at FROM study_log l WHERE l.book_id=b.id) activity "
    "WHERE activity.ts IS NOT NULL ORDER BY julianday(activity.ts) DESC LIMIT 1) AS last_activity,"
    "(SELECT COUNT(*) FROM page p WHERE p.book_id=b.id),"
    // The newest entry as the history lists it: entries merged from another
    // device get higher ids than older local ones.
    "(SELECT summary FROM study_log l WHERE l.book_id=b.id ORDER BY julianday(completed_at) DESC,id DESC LIMIT 1),"
    "(SELECT completed_at FROM study_log l WHERE l.book_id=b.id ORDER BY julianday(completed_at) DESC,id DESC "
    "LIMIT 1),"
    "b.source_sha256 FROM book b";

std::string_view trimmed(std::string_view text) { return common::trim_unicode_whitespace(text); }

}  // namespace

// The identity of a book is the hash of its source bytes, not its path or title. A file imported
// again from another folder finds its old row and completes it; a file with even one changed byte
// becomes a new book. Either way the id of the book is returned, and the writes of each branch run
// inside one transaction.
common::Result<std::int64_t> Store::import_book(std::string_view title, std::string_view source_path,
                                                std::string_view format, const std::vector<std::string>& pages,
                                                const std::vector<common::OutlineSection>& sections) {
    std::string path(source_path);
    auto bytes = read_whole_file(path);
    if (!bytes) return common::fail(fmt::format("reading imported source {}", path), bytes.error());
    std::string fingerprint = common::sha256_hex(*bytes);
    // The hash is all that is needed from here on, so the memory of a possibly large source is
    // given back before the pages are written.
    bytes->clear();
    bytes->shrink_to_fit();

    QD_TRY_ASSIGN(auto existing, book_id_by_source_hash(fingerprint));
    if (existing) {
        std::int64_t book_id = *existing;
        return sql::transaction(db_, [&]() -> common::Result<std::int64_t> {
            // The path follows the latest import, but a title is replaced only if it is blank or
            // exactly "Deleted book". A stored "Algebra" stays when the file comes back as
            // "algebra_scan".
            QD_TRY(sql::execute(db_,
                                "UPDATE book SET source_path=?1, title=CASE WHEN title='Deleted book' OR trim(title)='' "
                                "THEN ?3 ELSE title END WHERE id=?2",
                                source_path, book_id, title));
            // A page that is missing is added, and an existing one is overwritten only when its
            // text is blank and the new text is not. Text gained since the first import, for
            // example by recognition, therefore survives a second import whose extraction found
            // nothing or something else. Pages beyond the end of the new list are left alone.
            QD_TRY_ASSIGN(sql::Statement upsert,
                          sql::Statement::prepare(db_,
                                                  "INSERT INTO page(book_id,ordinal,text) VALUES (?1,?2,?3) "
                                                  "ON CONFLICT(book_id,ordinal) DO UPDATE SET text=excluded.text "
                                                  "WHERE trim(page.text)='' AND trim(excluded.text)<>''"));
            for (std::size_t i = 0; i < pages.size(); ++i) {
                upsert.reset();
                // Ordinals count from 1 while the vector counts from 0, so pages[0] is stored as
                // ordinal 1. The insert for a new book uses the same numbering, which the conflict
                // on (book_id, ordinal) relies on.
                QD_TRY(upsert.bind(book_id, i + 1, pages[i]));
                QD_TRY(upsert.step());
            }
            // Unlike the pages, sections are not merged: the old outline goes completely and the
            // new one takes its place. An import with an empty section list leaves the book
            // without sections.
            QD_TRY(sql::execute(db_, "DELETE FROM book_section WHERE book_id=?1", book_id));
            QD_TRY(detail::insert_sections(db_, book_id, sections));
            return book_id;
        });
    }

    return sql::transaction(db_, [&]() -> common::Result<std::int64_t> {
        QD_TRY(sql::execute(db_, "INSERT INTO book(title,source_path,source_sha256,format) VALUES (?1,?2,?3,?4)", title,
                            source_path, fingerprint, format));
        // The id must be read before the pages are inserted, because each later insert on this
        // connection into a rowid table changes what sqlite3_last_insert_rowid returns.
        std::int64_t book_id = sqlite3_last_insert_rowid(db_);
        QD_TRY_ASSIGN(sql::Statement insert,
                      sql::Statement::prepare(db_, "INSERT INTO page(book_id,ordinal,text) VALUES (?1,?2,?3)"));
        for (std::size_t i = 0; i < pages.size(); ++i) {
            insert.reset();
            QD_TRY(insert.bind(book_id, i + 1, pages[i]));
            QD_TRY(insert.step());
        }
        QD_TRY(detail::insert_sections(db_, book_id, sections));
        return book_id;
    });
}

// Returns the paths of the audio cached for the book's pages. The method deletes database rows
// only, so removing those files is left to the caller.
common::Result<std::vector<std::string>> Store::delete_book(std::int64_t book_id) {
    return sql::transaction(db_, [&]() -> common::Result<std::vector<std::string>> {
        // The paths are found by joining through page, so they have to be gathered while the
        // book's pages still exist.
        QD_TRY_ASSIGN(auto paths, sql::query_rows(
                                      db_, "SELECT a.path FROM audio_cache a JOIN page p ON p.id=a.page_id WHERE p.book_id=?1",
                                      [](sql::Row& row) { return row.text(); }, book_id));

        // Per-page keys go before the pages do.
        QD_TRY_ASSIGN(auto page_ids, sql::query_rows(
                                         db_, "SELECT id FROM page WHERE book_id=?1",
                                         [](sql::Row& row) { return row.int64(); }, book_id));
        std::vector<std::string> patterns;
        std::vector<std::string> keys;
        for (std::int64_t page_id : page_ids) page_setting_keys(page_id, patterns, keys);
        QD_TRY(execute_each(db_, "DELETE FROM setting WHERE key GLOB ?1", patterns));
        QD_TRY(execute_each(db_, "DELETE FROM setting WHERE key=?1", keys));

        // An unknown id deletes no row and is reported as an error. A caller unsure whether the
        // book exists looks it up first, as purge_book_backups does with book_id_by_source_hash.
        QD_TRY_ASSIGN(std::int64_t deleted, sql::execute(db_, "DELETE FROM book WHERE id=?1", book_id));
        if (deleted != 1) return common::fail("study was not found in the library");

        // "book_title_user_{}" stays on purpose.
        QD_TRY(execute_each(db_, "DELETE FROM setting WHERE key=?1",
                            {
                                setting_key::study_plan_from_zero(book_id),
                                setting_key::study_foundation_cache_v1(book_id),
                                setting_key::book_output_language(book_id),
                                setting_key::book_source_language(book_id),
                                setting_key::ai_outline_pending_v1(book_id),
                                setting_key::ocr_resume_pending_v1(book_id),
                                setting_key::source_outline_v2(book_id),
                                setting_key::source_outline_v6(book_id),
                                setting_key::full_document_overview_v3(book_id),
                                setting_key::related_books(book_id),
                            }));
        // These keys go on after the book id, so they need patterns. The underscore after the id
        // keeps book 3 from taking the entries of book 30: "related_ranges_3_*" does not match
        // "related_ranges_30_x".
        QD_TRY(execute_each(db_, "DELETE FROM setting WHERE key GLOB ?1",
                            {
                                fmt::format("teaching_cache_v6_{}_*", book_id),
                                fmt::format("{}_{}_*", "full_document_overview_v4", book_id),
                                fmt::format("{}_{}_*", "lesson_key_points_v1", book_id),
                                fmt::format("related_ranges_{}_*", book_id),
                            }));
        return paths;
    });
}

// Besides storing the title, this sets the book's title flag to "1". suggest_book_title then
// leaves the title alone, and save_analyzed_metadata replaces it only if it is one of the
// placeholder names.
common::Status Store::rename_book(std::int64_t book_id, std::string_view title) {
    QD_TRY(sql::execute(db_, "UPDATE book SET title=?2 WHERE id=?1", book_id, trimmed(title)));
    return set_setting(setting_key::book_title_user(book_id), "1");
}

// Any title is replaced, not just a placeholder, as long as the flag set by rename_book is absent.
// The flag itself is not touched, so a later suggestion can replace this one.
common::Status Store::suggest_book_title(std::int64_t book_id, std::string_view title) {
    QD_TRY_ASSIGN(auto named, setting(setting_key::book_title_user(book_id)));
    if (named == "1") return {};
    return sql::run(db_, "UPDATE book SET title=?2 WHERE id=?1", book_id, trimmed(title));
}

// The condition sits in the UPDATE, so the check and the change are one statement. Case and
// surrounding spaces are ignored: " Untitled " counts as missing, "Untitled notes" does not. The
// flag of rename_book plays no part here.
common::Status Store::fill_missing_title(std::int64_t book_id, std::string_view title) {
    return sql::run(db_,
                    "UPDATE book SET title=?2 WHERE id=?1 AND lower(trim(title)) IN "
                    "('', 'untitled', 'untitled book', 'document', 'imported book')",
                    book_id, trimmed(title));
}

// Replaces the category without conditions. A blank one is stored as an empty string, which makes
// the book eligible for fill_missing_category again.
common::Status Store::set_category(std::int64_t book_id, std::string_view category) {
    return sql::run(db_, "UPDATE book SET category=?2 WHERE id=?1", book_id, trimmed(category));
}

common::Status Store::fill_missing_category(std::int64_t book_id, std::string_view category) {
    return sql::run(db_,
                    "UPDATE book SET category=?2 WHERE id=?1 AND "
                    "(trim(category)='' OR lower(trim(category))='uncategorized')",
                    book_id, trimmed(category));
}

common::Status Store::save_overview(std::int64_t book_id, std::string_view overview) {
    return sql::run(db_, "UPDATE book SET overview=?2 WHERE id=?1", book_id, overview);
}

// Keeps only the part before the first "@": "story@hi" is stored as "story". Without an "@" find()
// returns npos and substr keeps the whole text.
common::Status Store::set_mode(std::int64_t book_id, std::string_view mode) {
    std::string_view style = mode.substr(0, mode.find('@'));
    return sql::run(db_, "UPDATE book SET mode=?2 WHERE id=?1", book_id, style);
}

// Title and category are decided separately in one UPDATE. A blank argument never erases a stored
// value, and a category is filled in only where the book has none or "uncategorized".
common::Status Store::save_analyzed_metadata(std::int64_t book_id, std::string_view title,
                                             std::string_view category) {
    bool keep_title = false;
    QD_TRY_ASSIGN(auto named, setting(setting_key::book_title_user(book_id)));
    if (named == "1") {
        QD_TRY_ASSIGN(auto current, book(book_id));
        if (current) {
            // A title set by the user is kept unless it is just a placeholder. With the flag set,
            // "Untitled" folds to "untitled" and may be replaced, while "My Notes" gives
            // keep_title = true and stays.
            std::string folded = common::ascii_lower(trimmed(current->title));
            keep_title = folded != "untitled" && folded != "document" && folded != "untitled book" &&
                         folded != "imported book";
        }
    }
    return sql::run(db_,
                    "UPDATE book SET title=CASE WHEN ?2='' OR ?4 THEN title ELSE ?2 END, "
                    "category=CASE WHEN (category='' OR lower(category)='uncategorized') AND ?3<>'' "
                    "THEN ?3 ELSE category END WHERE id=?1",
                    book_id, trimmed(title), trimmed(category), keep_title);
}

// The statements below are never destroyed: a background task may still
// read the library while the process exits.
common::Result<std::vector<BookRecord>> Store::books() {
    // Books without any activity are placed by their import time, so a fresh import appears near
    // the top and not at the end. The id breaks ties, newest first, which keeps the order stable.
    static const std::string& sql = *new std::string(
        std::string(kBookSelect) + " ORDER BY COALESCE(julianday(last_activity),julianday(b.imported_at)) DESC,b.id DESC");
    return sql::query_rows(db_, sql, map_book);
}

common::Result<std::optional<BookRecord>> Store::book(std::int64_t book_id) {
    static const std::string& sql = *new std::string(std::string(kBookSelect) + " WHERE b.id=?1");
    return sql::query_row(db_, sql, map_book, book_id);
}

// The row and the column can each be empty, so the query yields an optional inside an optional.
// Both cases, no such book and a book without a stored hash, come back as nullopt.
common::Result<std::optional<std::string>> Store::book_fingerprint(std::int64_t book_id) {
    QD_TRY_ASSIGN(auto row, sql::query_row(
                                db_, "SELECT source_sha256 FROM book WHERE id=?1",
                                [](sql::Row& r) { return r.optional_text(); }, book_id));
    if (!row) return std::nullopt;
    return *row;
}

// Shared by import_book, to recognise a known source, and purge_book_backups, to find the same
// book in a copy of the library by content and not by id. Books whose source_sha256 is NULL never
// match, since "=" is not true for NULL.
common::Result<std::optional<std::int64_t>> Store::book_id_by_source_hash(std::string_view fingerprint) {
    return sql::query_row(
        db_, "SELECT id FROM book WHERE source_sha256=?1", [](sql::Row& row) { return row.int64(); }, fingerprint);
}

}  // namespace store
