// store::Store, the one handle to the learner's library database
// (study.sqlite3). Each method runs one fixed set of SQL statements on the
// store's single connection and returns its result or an error whose message
// is SQLite's own or the store's fixed English text.
//
// Thread safety: the connection is opened without a per-connection mutex, so
// a Store must never be used by two threads at once; owners serialise it.
// Other connections to the same file (open_connection on database_path())
// meet it only through SQLite's WAL locking, waiting up to 5000 ms for a lock.
//
// The methods are implemented in one file per area (store_open.cpp,
// settings.cpp, books.cpp, pages.cpp, ...); add a new area as a new section
// here and a new file beside them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "common/result.h"
#include "store/audio_cache.h"
#include "store/books.h"
#include "store/diagrams.h"
#include "store/language_detector.h"
#include "store/pages.h"
#include "store/positions.h"
#include "store/scripts.h"
#include "store/sync_records.h"

struct sqlite3;

namespace store {

class Store {
public:
    // --- Opening (store_open.cpp) -------------------------------------------

    // Opens the library at `path`, creating its folder tree and the file when
    // missing, and brings the schema up to date.
    static common::Result<Store> open_connection(const std::filesystem::path& path);

    Store(Store&& other) noexcept;
    Store& operator=(Store&& other) noexcept;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store();  // closes the connection

    // The full file name of the main database as SQLite reports it; absent
    // for an unnamed database or a name that is not valid UTF-8.
    std::optional<std::string> database_path() const;

    // The detector the language methods below use; without one no text is
    // detected, so only stored and chosen languages count.
    void set_language_detector(LanguageDetector detector);

    // --- Settings (settings.cpp) --------------------------------------------
    // Keys are built with store/setting_keys.h.

    common::Result<std::optional<std::string>> setting(std::string_view key);
    common::Status set_setting(std::string_view key, std::string_view value);

    // --- Books (books.cpp) --------------------------------------------------
    // Titles and categories are trimmed of Unicode white space, except by
    // import_book, which stores everything as given.

    // Stores a document once per source file fingerprint (SHA-256 of the file
    // at `source_path`); a second import of the same bytes refreshes the
    // existing book and returns its id.
    common::Result<std::int64_t> import_book(std::string_view title, std::string_view source_path,
                                             std::string_view format, const std::vector<std::string>& pages,
                                             const std::vector<common::OutlineSection>& sections);
    // Deletes the book with everything that refers to it and its settings;
    // returns the cached audio file paths (the caller removes the files).
    common::Result<std::vector<std::string>> delete_book(std::int64_t book_id);
    common::Status rename_book(std::int64_t book_id, std::string_view title);
    common::Status suggest_book_title(std::int64_t book_id, std::string_view title);
    common::Status fill_missing_title(std::int64_t book_id, std::string_view title);
    common::Status set_category(std::int64_t book_id, std::string_view category);
    common::Status fill_missing_category(std::int64_t book_id, std::string_view category);
    common::Status save_overview(std::int64_t book_id, std::string_view overview);
    // Accepts a cache-mode key; stores only the study style id before "@".
    common::Status set_mode(std::int64_t book_id, std::string_view mode);
    common::Status save_analyzed_metadata(std::int64_t book_id, std::string_view title, std::string_view category);
    // Most recently active first.
    common::Result<std::vector<BookRecord>> books();
    common::Result<std::optional<BookRecord>> book(std::int64_t book_id);
    common::Result<std::optional<std::string>> book_fingerprint(std::int64_t book_id);
    common::Result<std::optional<std::int64_t>> book_id_by_source_hash(std::string_view fingerprint);

    // --- Pages and sections (pages.cpp) -------------------------------------

    common::Result<std::vector<PageRecord>> pages(std::int64_t book_id);
    // Pages with first_page <= ordinal <= last_page.
    common::Result<std::vector<PageRecord>> pages_in_range(std::int64_t book_id, std::int64_t first_page,
                                                           std::int64_t last_page);
    common::Result<std::optional<std::int64_t>> page_ordinal(std::int64_t page_id);
    common::Status update_page_text(std::int64_t page_id, std::string_view text);
    // Writes only while the stored text is byte for byte `expected`; true
    // when the page changed.
    common::Result<bool> update_page_text_if_unchanged(std::int64_t page_id, std::string_view expected,
                                                       std::string_view text);
    common::Result<std::vector<common::OutlineSection>> sections(std::int64_t book_id);
    // The document's own outline: replaces the sections whenever it has any.
    common::Result<bool> save_source_outline(std::int64_t book_id, const std::vector<common::OutlineSection>& sections);
    // An outline from the tutor model: taken only while the book waits for one.
    common::Result<bool> save_inferred_sections(std::int64_t book_id,
                                                const std::vector<common::OutlineSection>& sections);

    // --- Languages and cache-mode keys (languages.cpp) ----------------------
    // A cache-mode key is the study style id alone for English output, else
    // "{style}@{language}"; a key ending in "@en" is reduced to the bare id
    // and a key with another "@" language is used unchanged.

    // The narration-language preference: "en", "hi", "es", "fr" or "auto".
    common::Result<std::string> language_preference(std::int64_t book_id);
    // The ISO 639-3 code of the book's text, detected on its first 40 pages
    // and stored when first asked for; none while the detector has no answer.
    common::Result<std::optional<std::string>> source_language(std::int64_t book_id);
    // "en", "hi", "es" or "fr": the preference, or with "auto" the source
    // language's two-letter code ("en" for any other).
    common::Result<std::string> output_language(std::int64_t book_id);
    common::Status set_book_language(std::int64_t book_id, std::string_view language);
    // With "auto", detected on the page, then the three before it (nearest
    // first), then the three after it, then the book's output language.
    common::Result<std::string> page_output_language(std::int64_t book_id, std::int64_t page);
    common::Result<std::string> book_cache_mode(std::int64_t book_id, std::string_view mode);
    // A page id without a row gives the mode unchanged.
    common::Result<std::string> page_cache_mode(std::int64_t page_id, std::string_view mode);

    // --- Scripts, sentences and teaching notes (scripts.cpp) ----------------
    // Modes are study style ids or cache-mode keys; each is turned into the
    // page's cache-mode key first. A script of a teaching style recorded
    // under another teaching revision, or a refusal, counts as absent and is
    // deleted when read.

    // Replaces the page's script and sentence list for the key; the cached
    // audio of sentences whose text changed or vanished is dropped. A refusal
    // script is not stored.
    common::Result<ScriptSave> save_script(std::int64_t page_id, std::string_view mode, std::string_view text,
                                           const std::vector<std::string>& sentences);
    common::Result<std::optional<std::string>> script(std::int64_t page_id, std::string_view mode);
    // Empty when there is no valid script.
    common::Result<std::vector<std::string>> sentences(std::int64_t page_id, std::string_view mode);
    // Removes the script with its sentences, notes, audio rows and script
    // diagrams; the revision setting and the audio files stay.
    common::Status delete_script(std::int64_t page_id, std::string_view mode);
    common::Result<std::optional<std::string>> teaching_notes(std::int64_t page_id, std::string_view mode);
    common::Status save_teaching_notes(std::int64_t page_id, std::string_view mode, std::string_view text);
    // 0 when missing or unreadable.
    common::Result<std::uint32_t> script_revision(std::int64_t page_id, std::string_view mode);
    // Drops the whole cached script of the page and key, audio included.
    common::Status invalidate_page_audio(std::int64_t page_id, std::string_view mode);
    // Invalidates every page of the book whose script for the book's key was
    // written under another teaching revision; true when there was any.
    common::Result<bool> upgrade_study_mode_cache(std::int64_t book_id, std::string_view mode);
    // Drops every cached script of the book except story retellings.
    common::Status invalidate_book_study_scripts(std::int64_t book_id);

    // --- Narration audio cache index (audio_index.cpp) ----------------------
    // The files belong to the narration pipeline; only their paths are kept.

    common::Result<std::optional<std::string>> audio_path(std::int64_t page_id, std::string_view mode,
                                                          std::int64_t sentence_index, std::string_view voice);
    common::Status save_audio_path(std::int64_t page_id, std::string_view mode, std::int64_t sentence_index,
                                   std::string_view voice, std::string_view path);
    // Only audio whose sentence is still in the page's script; by page, then
    // sentence.
    common::Result<std::vector<CachedAudioRow>> cached_audio_rows(std::int64_t book_id);

    // --- Diagram records (diagrams.cpp) -------------------------------------

    // Pages first_page..last_page: script diagrams of the book's output
    // language before local ones on each page.
    common::Result<std::vector<PageDiagramRecord>> page_diagrams(std::int64_t book_id, std::int64_t first_page,
                                                                 std::int64_t last_page);
    // At most one per page and key; without a spec the page's one is removed.
    common::Status save_script_diagram(std::int64_t book_id, std::int64_t page, std::string_view mode,
                                       std::optional<std::int64_t> sentence_index,
                                       std::optional<std::string_view> anchor, std::optional<std::string_view> spec);
    // Replaces the page's local diagrams and records the scanner version.
    common::Status save_local_diagrams(std::int64_t book_id, std::int64_t page, std::int64_t version,
                                       const std::vector<std::string>& specs);
    // None when the page was never scanned.
    common::Result<std::optional<std::int64_t>> local_diagram_version(std::int64_t book_id, std::int64_t page);
    common::Result<std::vector<AnswerDiagramRecord>> answer_diagrams(std::int64_t book_id, std::int64_t first_page,
                                                                     std::int64_t last_page);
    // The new diagram's id.
    common::Result<std::int64_t> save_answer_diagram(std::int64_t book_id, std::int64_t page,
                                                     std::string_view question, std::string_view answer,
                                                     std::optional<std::string_view> anchor, std::string_view spec);
    // Only a diagram of that book; no error when none matched.
    common::Status delete_answer_diagram(std::int64_t book_id, std::int64_t diagram_id);

    // --- Reading position, progress and study history (positions.cpp) ------
    // Times are UTC SQLite time texts; history is newest first by time.

    common::Result<std::optional<SavedPosition>> position(std::int64_t book_id);
    // Fails on the foreign key for a book that does not exist.
    common::Status save_position(std::int64_t book_id, std::int64_t page_ordinal, std::int64_t sentence_index);
    common::Result<std::optional<ReadingProgress>> book_progress(std::int64_t book_id);
    common::Status mark_studied(std::int64_t book_id);
    // Copies the book's current category into the entry; an unknown book adds
    // nothing.
    common::Status save_study_log(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page,
                                  std::string_view summary);
    common::Result<std::vector<StudyLogRecord>> study_history(std::int64_t book_id);
    // At most max(1, max_count) entries across all books.
    common::Result<std::vector<RecentStudyRecord>> recent_study_history(std::int64_t max_count);
    // Ascending page numbers.
    common::Result<std::vector<std::int64_t>> narrated_pages(std::int64_t book_id);
    // Marks max(1, first_page) .. last_page; a page keeps the time it was first
    // marked.
    common::Status mark_pages_narrated(std::int64_t book_id, std::int64_t first_page, std::int64_t last_page);

    // --- Integrity check, backups and recovery (recovery.cpp, backup.cpp) ---
    // Backups live in "database-backups" beside the library: "latest.sqlite3"
    // and "previous.sqlite3", each verified by a quick check before use.

    // Opens the library after a quick check. A damaged library is copied
    // aside into "database-backups/damaged-{pid}-{ns}" and replaced by the
    // newest verified backup; without one it is replaced by an empty library
    // and the marker "cloud-restore-required" is written, but only when
    // `allow_empty_start`; otherwise nothing is touched and the call fails.
    // Recovery refuses to run while any other connection has the file open.
    static common::Result<Store> open_with_recovery(const std::filesystem::path& path, bool allow_empty_start);
    // Copies this store's database into a verified "latest.sqlite3" beside
    // `path`, keeping the one before as "previous.sqlite3"; both exist at
    // every moment once two backups were taken. Holds the store for the
    // whole copy. Backups and purges of one folder, in any process, run one
    // at a time; snapshots left by a killed backup are removed first.
    common::Status backup_library(const std::filesystem::path& path);
    // Removes the book with this source fingerprint from every copy of the
    // library in the backups folder (both backups and, as far as their damage
    // allows, the damaged copies) and rebuilds them so nothing of it is left
    // in the files; left-over snapshots are deleted.
    static common::Status purge_book_backups(const std::filesystem::path& path, std::string_view fingerprint);

    // --- Cloud snapshots and resume scripts (sync_export.cpp, sync_import.cpp,
    // resume_scripts.cpp) -----------------------------------------------------
    // A snapshot names pages by page number and the book by its source
    // fingerprint. Scripts that are refusals, or teaching scripts of another
    // teaching revision, never leave or enter the library.

    // The snapshot of a book with a source fingerprint. Refusal and stale
    // teaching scripts met on the way are deleted from the library.
    common::Result<SyncBook> export_sync_book(std::int64_t book_id);
    // Merges the snapshot once the file at `source_path` hashes to exactly its
    // source_sha256 (lower-case hex, byte for byte); returns the local book id.
    common::Result<std::int64_t> import_sync_book(const SyncBook& snapshot, const std::filesystem::path& source_path);
    // Validates the whole snapshot before writing anything, then merges it:
    // local page texts, overview and language preferences win, the position
    // and scripts move only forward in time, history entries are added once,
    // sections are replaced only by a richer set. The book part is one
    // transaction; scripts follow in transactions of at most 25.
    common::Result<std::int64_t> import_sync_pages(const SyncBook& snapshot, const std::filesystem::path& source_path);
    // The script at the saved reading position for the book's study style;
    // none without a position or a valid script there.
    common::Result<std::optional<SyncScript>> resume_script(std::int64_t book_id);
    // Makes `script` the cached script of its page in one transaction; a
    // teaching script of another revision or an unusable script is refused
    // before anything is written.
    common::Status apply_resume_script(std::int64_t book_id, const SyncScript& script);

private:
    explicit Store(sqlite3* db) : db_(db) {}

    sqlite3* db_ = nullptr;
    LanguageDetector detector_;
};

}  // namespace store
