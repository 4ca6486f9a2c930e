// Merging a cloud snapshot into the library. The whole snapshot is checked
// before anything is written; then the book part is written in one
// transaction and the scripts in transactions of at most 25, so that a
// large snapshot never holds the write lock for long. Whatever the local
// library already has of equal or newer standing is kept, which makes a
// second merge of the same snapshot change nothing.
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <tuple>

#include "answer/prompts/mode.h"
#include "answer/prompts/refusal.h"
#include "common/sha256.h"
#include "common/unicode.h"
#include "store/internal/narration_language.h"
#include "store/internal/section_rows.h"
#include "store/internal/sqlite.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace store {
namespace {

// A failure while writing scripts undoes at most this many of them, since the batches committed
// before it stay.
constexpr std::size_t kScriptBatch = 25;
// Also the COALESCE fallback in the script upsert below, so an incoming script without a time ties
// with a local one without a time and does not replace it.
constexpr std::string_view kUnknownTime = "1970-01-01 00:00:00";

bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

// Inclusive and 1-based; a reversed range fails too. With a count of 10, 3..10 passes while 0..4,
// 5..4 and 9..11 fail.
bool in_pages(std::int64_t first, std::int64_t last, std::int64_t count) {
    return 1 <= first && first <= last && last <= count;
}

// Reads only the snapshot and the path, so a failure leaves the library untouched. The writes
// below rely on it: section pages are cast to an unsigned type, and scripts look up their page by
// number.
common::Status validate(const SyncBook& snapshot, const std::filesystem::path& source_path) {
    if (snapshot.format != "pdf" && snapshot.format != "txt") return common::fail("unsupported source format");
    const auto count = static_cast<std::int64_t>(snapshot.pages.size());
    if (count < 1) return common::fail("book has no pages");
    // The numbers must be exactly 1..n in list order, so a gap, a duplicate or a swap fails: 1, 2,
    // 4 stops at i = 2, where 3 is expected. That makes count the highest page number for the
    // range checks that follow.
    for (std::int64_t i = 0; i < count; ++i)
        if (snapshot.pages[static_cast<std::size_t>(i)].ordinal != i + 1)
            return common::fail("book pages are incomplete or out of order");
    for (const SyncSection& section : snapshot.sections)
        if (!in_pages(section.start_page, section.end_page, count)) return common::fail("invalid section range");
    for (const SyncScript& script : snapshot.scripts)
        if (script.page_ordinal < 1 || script.page_ordinal > count || script.mode.empty())
            return common::fail("invalid script page or mode");
    // Pages count from 1 but sentences from 0, so 0 is valid for the sentence index alone.
    if (const auto& position = snapshot.position)
        if (position->page < 1 || position->page > count || position->sentence_index < 0)
            return common::fail("invalid reading position");
    for (const SyncStudyLog& entry : snapshot.history)
        if (!in_pages(entry.start_page, entry.end_page, count)) return common::fail("invalid history range");
    for (std::int64_t page : snapshot.narrated_pages)
        if (page < 1 || page > count) return common::fail("invalid narrated page");
    if (!common::is_valid_utf8(source_path.native())) return common::fail("source path is not valid UTF-8");
    return {};
}

// Runs a prepared statement once per element, binding what `args` gives for it.
template <class List, class Args>
common::Status run_each(sqlite3* db, std::string_view sql, const List& list, Args args) {
    // Prepared before the loop, so faulty SQL is reported even for an empty list.
    QD_TRY_ASSIGN(sql::Statement stmt, sql::Statement::prepare(db, sql));
    for (const auto& element : list) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        stmt.reset();
        // std::apply spreads the tuple over the parameters ?1, ?2 and so on, so its order must
        // match the SQL. The text that the tuples refer to belongs to the snapshot, which outlives
        // the statement.
        QD_TRY(std::apply([&](const auto&... values) { return stmt.bind(values...); }, args(element)));
        QD_TRY(stmt.step());
    }
    return {};
}

// The first value written wins: an existing row stays as it is, and the call still succeeds.
common::Status keep_local_setting(sqlite3* db, std::string_view key, std::string_view value) {
    return sql::run(db, "INSERT INTO setting(key,value) VALUES (?1,?2) ON CONFLICT(key) DO NOTHING", key, value);
}

// Unlike keep_local_setting, this overwrites whatever value the key had.
common::Status set_marker(sqlite3* db, std::string_view key) {
    return sql::run(db, "INSERT INTO setting(key,value) VALUES (?1,'1') ON CONFLICT(key) DO UPDATE SET value='1'", key);
}

// Keeps the local list or replaces it whole; the two are never mixed. Lessons alone decide:
// against 4 local sections with 2 lessons, 9 incoming ones with 2 lessons are dropped, while 3
// incoming ones that are all lessons win. An empty incoming list never deletes anything.
common::Status replace_sections_if_richer(sqlite3* db, std::int64_t book_id, const std::vector<SyncSection>& sections) {
    if (sections.empty()) return {};
    struct Counts {
        std::int64_t all, lessons;
    };
    // SUM over no rows is NULL, which COALESCE turns into 0. The braces of Counts fix the reads as
    // left to right, in the order of the columns; function arguments would have no such guarantee.
    QD_TRY_ASSIGN(auto local, sql::query_row(
                                  db, "SELECT COUNT(*), COALESCE(SUM(kind='lesson'),0) FROM book_section WHERE book_id=?1",
                                  [](sql::Row& row) { return Counts{row.int64(), row.int64()}; }, book_id));
    std::int64_t lessons = 0;
    for (const SyncSection& section : sections) lessons += section.kind == "lesson" ? 1 : 0;
    // The test for existing rows is needed because without local sections 0 <= 0 would hold, and
    // an incoming list without lessons would be dropped.
    if (local && local->all > 0 && lessons <= local->lessons) return {};

    std::vector<common::OutlineSection> rows;
    for (const SyncSection& s : sections)  // page numbers were checked to lie in 1..n
        rows.push_back({s.kind, s.title, static_cast<std::size_t>(s.start_page), static_cast<std::size_t>(s.end_page)});
    // Runs inside the caller's transaction, so a failed insert brings the deleted sections back.
    QD_TRY(sql::run(db, "DELETE FROM book_section WHERE book_id=?1", book_id));
    return detail::insert_sections(db, book_id, rows);
}

// The content-prompt marker that tells narration the page already has its
// script for the current prompt; other modes have none.
std::string content_prompt_marker(std::int64_t page_id, std::string_view mode) {
    using answer::prompts::Mode;
    // Brief has a key of its own built from the page alone; the styles in the loop share one key
    // form that includes the mode.
    if (mode == Mode(Mode::Brief).id()) return setting_key::brief_content_prompt_v5(page_id);
    for (Mode style : {Mode::Exam, Mode::Plain, Mode::Casual, Mode::Revision, Mode::Detailed, Mode::Analogy})
        if (mode == style.id()) return setting_key::study_content_prompt_v3(page_id, mode);
    // Empty means that there is no marker, and the caller must test for that before writing.
    return {};
}

// Turns the snapshot's page number into the local row id. The book transaction has made sure that
// each page of the snapshot has a row, so a miss means that the row has gone since.
common::Result<std::int64_t> page_id_of(sqlite3* db, std::int64_t book_id, std::int64_t ordinal) {
    QD_TRY_ASSIGN(auto id, sql::query_row(
                               db, "SELECT id FROM page WHERE book_id=?1 AND ordinal=?2",
                               [](sql::Row& row) { return row.int64(); }, book_id, ordinal));
    if (!id) return common::fail("Query returned no rows");
    return *id;
}

}  // namespace

// Ties the file to the snapshot before any write. import_sync_pages does not read the file and
// takes the snapshot's fingerprint as given.
common::Result<std::int64_t> Store::import_sync_book(const SyncBook& snapshot,
                                                     const std::filesystem::path& source_path) {
    auto digest = common::sha256_file_hex(source_path);
    if (!digest) return common::fail("reading downloaded source", digest.error());
    // Byte for byte: an upper-case fingerprint never matches.
    if (*digest != snapshot.source_sha256) return common::fail("downloaded source does not match the book");
    return import_sync_pages(snapshot, source_path);
}

// Returns the local row id, whether the book is new or was already there. An error from a script
// batch is returned although the book part and the earlier batches are committed; merging again
// then passes over the scripts already stored, because equal times change nothing.
common::Result<std::int64_t> Store::import_sync_pages(const SyncBook& snapshot,
                                                      const std::filesystem::path& source_path) {
    QD_TRY(validate(snapshot, source_path));
    const std::string& path = source_path.native();

    QD_TRY_ASSIGN(std::int64_t book_id, sql::transaction(db_, [&]() -> common::Result<std::int64_t> {
        // A new book takes all seven columns from the snapshot. For a known fingerprint nothing
        // happens here, and the statements below decide column by column.
        QD_TRY(sql::run(db_,
                        "INSERT INTO book(title,source_path,source_sha256,format,mode,overview,category) "
                        "VALUES (?1,?2,?3,?4,?5,?6,?7) ON CONFLICT(source_sha256) DO NOTHING",
                        snapshot.title, path, snapshot.source_sha256, snapshot.format, snapshot.mode,
                        snapshot.overview, snapshot.category));
        // Looked up by fingerprint because an insert that does nothing sets no new last row id.
        QD_TRY_ASSIGN(auto found, book_id_by_source_hash(snapshot.source_sha256));
        if (!found) return common::fail("Query returned no rows");
        const std::int64_t id = *found;

        // The snapshot's mode replaces the local one, whereas the two languages below are stored
        // only where the library has none.
        if (snapshot.mode && !is_blank(*snapshot.mode))
            QD_TRY(sql::run(db_, "UPDATE book SET mode=?2 WHERE id=?1", id, *snapshot.mode));
        // An output language that is not a narration language is passed over without failing the
        // merge.
        if (snapshot.output_language && detail::is_narration_language(*snapshot.output_language))
            QD_TRY(keep_local_setting(db_, setting_key::book_output_language(id), *snapshot.output_language));
        if (snapshot.source_language)
            QD_TRY(keep_local_setting(db_, setting_key::book_source_language(id), *snapshot.source_language));
        // This literal title, and the literal category below, do not replace local values; a book
        // created by this merge still receives them from the INSERT.
        if (!is_blank(snapshot.title) && snapshot.title != "Deleted book")
            QD_TRY(sql::run(db_, "UPDATE book SET title=?2 WHERE id=?1", id, snapshot.title));
        if (!is_blank(snapshot.category) && snapshot.category != "Uncategorized")
            QD_TRY(sql::run(db_, "UPDATE book SET category=?2 WHERE id=?1", id, snapshot.category));
        if (snapshot.overview_cached && snapshot.overview) {
            // Fills only a NULL overview; existing text stays, even if it is empty.
            QD_TRY(sql::run(db_, "UPDATE book SET overview=COALESCE(overview,?2) WHERE id=?1", id, *snapshot.overview));
            QD_TRY(set_marker(db_, setting_key::full_document_overview_v3(id)));
        }

        // A local source file that still exists is kept.
        QD_TRY_ASSIGN(auto local_path, sql::query_row(
                                           db_, "SELECT source_path FROM book WHERE id=?1",
                                           [](sql::Row& row) { return row.text(); }, id));
        if (!local_path) return common::fail("Query returned no rows");
        // This overload sets the error code for a missing file as well, so one test covers both a
        // file that is gone and a path that cannot be examined. Only then does the downloaded path
        // take its place.
        std::error_code unreadable;
        (void)std::filesystem::status(*local_path, unreadable);
        if (unreadable) QD_TRY(sql::run(db_, "UPDATE book SET source_path=?2 WHERE id=?1", id, path));

        // Text is filled in only where the local page is blank and the incoming one is not. Here
        // trim strips spaces alone, so a page holding just a newline counts as text. Updating in
        // place keeps the page's row id, by which scripts and audio refer to it.
        QD_TRY(run_each(db_,
                        "INSERT INTO page(book_id,ordinal,text) VALUES (?1,?2,?3) ON CONFLICT(book_id,ordinal) "
                        "DO UPDATE SET text=excluded.text WHERE trim(page.text)='' AND trim(excluded.text)<>''",
                        snapshot.pages, [&](const SyncPage& p) { return std::tie(id, p.ordinal, p.text); }));
        // Nothing is removed, so the result is the union of local and incoming pages.
        QD_TRY(run_each(db_, "INSERT OR IGNORE INTO narrated_page(book_id,page) VALUES (?1,?2)", snapshot.narrated_pages,
                        [&](const std::int64_t& page) { return std::tie(id, page); }));
        QD_TRY(replace_sections_if_richer(db_, id, snapshot.sections));

        // julianday compares times rather than text: as text, "T" sorts after a space, so 05:00 in
        // the T form would beat 09:00 of the same day in the space form. A tie keeps the local
        // position, and so does an unreadable time, which gives NULL.
        if (const auto& position = snapshot.position)
            QD_TRY(sql::run(db_,
                            "INSERT INTO position(book_id,page_ordinal,sentence_index,updated_at) VALUES (?1,?2,?3,?4) "
                            "ON CONFLICT(book_id) DO UPDATE SET page_ordinal=excluded.page_ordinal,"
                            "sentence_index=excluded.sentence_index,updated_at=excluded.updated_at "
                            "WHERE julianday(excluded.updated_at)>julianday(position.updated_at)",
                            id, position->page, position->sentence_index, position->updated_at));

        // Recognised by content with the times compared to the second, so an
        // entry in the library's own time form is not added again.
        QD_TRY(run_each(db_,
                        "INSERT INTO study_log(book_id,category,start_page,end_page,summary,completed_at) "
                        "SELECT ?1,?2,?3,?4,?5,?6 WHERE NOT EXISTS (SELECT 1 FROM study_log WHERE book_id=?1 "
                        "AND category=?2 AND start_page=?3 AND end_page=?4 AND summary=?5 "
                        "AND datetime(completed_at)=datetime(?6))",
                        snapshot.history, [&](const SyncStudyLog& e) {
                            // The entry's own id is left out, since rows are matched by these six
                            // values.
                            return std::tie(id, e.category, e.start_page, e.end_page, e.summary, e.completed_at);
                        }));
        return id;
    }));

    const std::vector<SyncScript>& scripts = snapshot.scripts;
    for (std::size_t first = 0; first < scripts.size(); first += kScriptBatch) {
        // 60 scripts give the ranges [0,25), [25,50) and [50,60).
        const std::size_t last = std::min(scripts.size(), first + kScriptBatch);
        QD_TRY(sql::transaction(db_, [&]() -> common::Status {
            for (std::size_t i = first; i < last; ++i) {
                const SyncScript& script = scripts[i];
                // Skipped before the upsert, so a refusal can never replace a usable local script,
                // however new it is.
                if (answer::prompts::is_refusal_script(script.text)) continue;
                // The revision must be equal: a teaching script of an older or a newer revision is
                // dropped.
                if (is_teaching_mode(script.mode) && script.teaching_revision != teaching_revision(script.mode))
                    continue;

                QD_TRY_ASSIGN(std::int64_t page_id, page_id_of(db_, book_id, script.page_ordinal));
                // julianday('') is NULL, and a row stored with an empty time could never be
                // replaced, because no comparison with NULL is true. The substitute is a readable
                // time that a later script can beat.
                const std::string_view updated_at =
                    script.updated_at.empty() ? kUnknownTime : std::string_view(script.updated_at);
                // The count is 1 after an insert or update and 0 when the WHERE clause keeps the
                // local row: 10:00 against a local 09:00 gives 1, 09:00 against 09:00 gives 0.
                QD_TRY_ASSIGN(std::int64_t changed,
                              sql::execute(db_,
                                           "INSERT INTO script(page_id,mode,text,updated_at) VALUES (?1,?2,?3,?4) "
                                           "ON CONFLICT(page_id,mode) DO UPDATE SET text=excluded.text,"
                                           "updated_at=excluded.updated_at WHERE julianday(excluded.updated_at)>"
                                           "julianday(COALESCE(script.updated_at,'1970-01-01 00:00:00'))",
                                           page_id, script.mode, script.text, updated_at));
                // The local script is as new or newer: its sentences, audio and settings stay.
                if (changed == 0) continue;

                // From here to the marker, what belongs to the old text is replaced in the
                // transaction that wrote the new text, so the two cannot drift apart.
                QD_TRY(set_setting(setting_key::teaching_revision(page_id, script.mode),
                                   std::to_string(script.teaching_revision)));
                if (script.source_end)
                    QD_TRY(set_setting(setting_key::teaching_source_end(page_id, script.mode),
                                       std::to_string(*script.source_end)));
                // Audio is found by sentence index, so a row left here would play the old sentence
                // 0 for the new one.
                QD_TRY(sql::run(db_, "DELETE FROM audio_cache WHERE page_id=?1 AND mode=?2", page_id, script.mode));
                // Without this, going from 5 sentences to 3 would leave the old sentences 3 and 4
                // behind.
                QD_TRY(sql::run(db_, "DELETE FROM script_sentence WHERE page_id=?1 AND mode=?2", page_id,
                                script.mode));
                // Numbers the sentences from 0 for each script; run_each calls the lambda once per
                // sentence, in order.
                std::int64_t index = 0;
                QD_TRY(run_each(db_,
                                "INSERT INTO script_sentence(page_id,mode,sentence_index,text) VALUES (?1,?2,?3,?4)",
                                script.sentences, [&](const std::string& sentence) {
                                    // make_tuple because index++ yields a temporary, to which
                                    // std::tie cannot bind.
                                    return std::make_tuple(page_id, std::string_view(script.mode), index++,
                                                           std::string_view(sentence));
                                }));
                if (std::string marker = content_prompt_marker(page_id, script.mode); !marker.empty())
                    QD_TRY(set_marker(db_, marker));
            }
            return {};
        }));
    }
    return book_id;
}

}  // namespace store
