// The cloud snapshot of one book, built from the local library. Only valid
// scripts travel: a refusal or a teaching script of another revision met
// here is deleted, as a read of it would delete it.
#include <fmt/format.h>

#include "answer/prompts/refusal.h"
#include "common/sha256.h"
#include "store/internal/sqlite.h"
#include "store/internal/teaching_source_end.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace store {
namespace {

// The five fields are joined with a separator that cannot occur in the page
// numbers, so that ("a", 1, 23) and ("a", 12, 3) get different ids.
std::string history_id(const SyncStudyLog& entry) {
    constexpr char kUnitSeparator = '\x1f';
    // The database row id is left out because it means something only in this library. The same
    // entry therefore hashes to the same id at every export, and a change in any of the five
    // fields gives a new one.
    return common::sha256_hex(fmt::format("{}{}{}{}{}{}{}{}{}", entry.category, kUnitSeparator, entry.start_page,
                                          kUnitSeparator, entry.end_page, kUnitSeparator, entry.summary,
                                          kUnitSeparator, entry.completed_at));
}

// The form of a script row's mode that canonicalises back to that same row.
std::string row_key(std::string_view mode) {
    // A bare mode is stored for English output, but the Store methods read a bare mode as "this
    // page's output language". For a page now set to Hindi, "plain" would lead to the row
    // "plain@hi"; passing "plain@en" is reduced to "plain" and finds the English row. A mode that
    // already names a language passes unchanged.
    if (mode.find('@') != std::string_view::npos) return std::string(mode);
    return fmt::format("{}@en", mode);
}

}  // namespace

common::Result<SyncBook> Store::export_sync_book(std::int64_t book_id) {
    struct Head {
        std::string source_sha256, title, category, format;
        std::optional<std::string> mode, overview;
    };
    auto head = sql::query_row(
        db_, "SELECT source_sha256,title,category,format,mode,overview FROM book WHERE id=?1 AND source_sha256 IS NOT NULL",
        [](sql::Row& row) {
            // Braces evaluate their items from left to right, so the reads follow the order of the
            // SELECT columns. Each read advances the row's cursor, so the fields, the query and
            // this list must change together.
            return Head{row.text(), row.text(), row.text(), row.text(), row.optional_text(), row.optional_text()};
        },
        book_id);
    constexpr std::string_view kNoBook = "book is missing or has no source fingerprint";
    if (!head) return common::fail(std::string(kNoBook), head.error());
    // The query succeeded but matched nothing: either the id is unknown or the book's fingerprint
    // is NULL, since the WHERE clause excludes both.
    if (!*head) return common::fail(std::string(kNoBook), common::Error("Query returned no rows"));

    SyncBook book;
    book.source_sha256 = std::move((*head)->source_sha256);
    book.title = std::move((*head)->title);
    book.category = std::move((*head)->category);
    book.format = std::move((*head)->format);
    book.mode = std::move((*head)->mode);
    book.overview = std::move((*head)->overview);

    QD_TRY_ASSIGN(auto page_rows, pages(book_id));
    // The page number travels rather than the row id, which another library would not share.
    for (auto& page : page_rows) book.pages.push_back(SyncPage{page.ordinal, std::move(page.text)});
    QD_TRY_ASSIGN(auto section_rows, sections(book_id));
    for (auto& section : section_rows)
        book.sections.push_back(SyncSection{std::move(section.kind), std::move(section.title),
                                            static_cast<std::int64_t>(section.start_page),
                                            static_cast<std::int64_t>(section.end_page)});

    struct ScriptRow {
        std::int64_t ordinal, page_id;
        std::string mode, text, updated_at;
    };
    // The rows are collected before the loop starts, because the loop deletes scripts from the
    // table being read. COALESCE gives scripts without a recorded time the Unix epoch, so they
    // rank as oldest; a plain NULL would fail the text read.
    QD_TRY_ASSIGN(auto script_rows,
                  sql::query_rows(
                      db_,
                      "SELECT p.ordinal,s.page_id,s.mode,s.text,COALESCE(s.updated_at,'1970-01-01 00:00:00') "
                      "FROM script s JOIN page p ON p.id=s.page_id WHERE p.book_id=?1 ORDER BY p.ordinal,s.mode",
                      [](sql::Row& row) {
                          return ScriptRow{row.int64(), row.int64(), row.text(), row.text(), row.text()};
                      },
                      book_id));
    for (ScriptRow& row : script_rows) {
        // Used for each Store call below that would otherwise resolve the mode to the page's
        // current language.
        const std::string key = row_key(row.mode);
        // The result of the delete is ignored on purpose: the script stays out of the snapshot
        // whether or not the row could be removed.
        if (answer::prompts::is_refusal_script(row.text)) {
            (void)delete_script(row.page_id, key);
            continue;
        }
        QD_TRY_ASSIGN(std::uint32_t revision, script_revision(row.page_id, key));
        // Only teaching modes are held to the current revision. A missing revision reads as 0, so
        // such a teaching script is dropped unless the current revision is 0 as well. For other
        // modes the number is merely passed along.
        if (is_teaching_mode(row.mode) && revision != teaching_revision(row.mode)) {
            (void)delete_script(row.page_id, key);
            continue;
        }
        SyncScript script;
        QD_TRY_ASSIGN(script.language_preference, language_preference(book_id));
        script.teaching_revision = revision;
        QD_TRY_ASSIGN(script.source_end, detail::teaching_source_end(*this, row.page_id, row.mode));
        QD_TRY_ASSIGN(script.sentences, sentences(row.page_id, key));
        script.page_ordinal = row.ordinal;
        // The row's strings are moved out last, since the calls above still need row.mode.
        script.mode = std::move(row.mode);
        script.text = std::move(row.text);
        script.updated_at = std::move(row.updated_at);
        // An empty sentence list still travels with its script.
        book.scripts.push_back(std::move(script));
    }

    // A book that was never opened for reading has no row here, which leaves the position empty
    // and is not an error.
    QD_TRY_ASSIGN(book.position,
                  sql::query_row(
                      db_, "SELECT page_ordinal,sentence_index,updated_at FROM position WHERE book_id=?1",
                      [](sql::Row& row) { return SyncPosition{row.int64(), row.int64(), row.text()}; }, book_id));

    if (book.overview) {
        QD_TRY_ASSIGN(auto marker, setting(setting_key::full_document_overview_v3(book_id)));
        // The setting is optional, and an absent one compares unequal to "1", so the flag is true
        // only for a stored "1". Without an overview the setting is not consulted at all.
        book.overview_cached = marker == "1";
    }

    // An unreadable completion time formats to NULL and fails the export.
    QD_TRY_ASSIGN(book.history,
                  sql::query_rows(
                      db_,
                      "SELECT category,start_page,end_page,summary,strftime('%Y-%m-%dT%H:%M:%SZ',completed_at) "
                      "FROM study_log WHERE book_id=?1 ORDER BY id",
                      [](sql::Row& row) {
                          SyncStudyLog entry;
                          entry.category = row.text();
                          entry.start_page = row.int64();
                          entry.end_page = row.int64();
                          entry.summary = row.text();
                          entry.completed_at = row.text();
                          return entry;
                      },
                      book_id));
    // The ids are computed after the query because the hash covers completed_at in its exported
    // form, with "T" and "Z", not the text stored in study_log.
    for (SyncStudyLog& entry : book.history) entry.id = history_id(entry);

    QD_TRY_ASSIGN(book.narrated_pages, narrated_pages(book_id));
    // This carries the preference, so it may be "auto" rather than a resolved language.
    QD_TRY_ASSIGN(book.output_language, language_preference(book_id));
    // This can write to the library during an export: a source language not yet known is detected
    // and stored on first request. It stays empty when detection has no answer.
    QD_TRY_ASSIGN(book.source_language, source_language(book_id));
    return book;
}

}  // namespace store
