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

#include "common/result.h"
#include "ingest/outline_section.h"
#include "store/books.h"
#include "store/pages.h"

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
                                             const std::vector<ingest::OutlineSection>& sections);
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
    common::Result<std::vector<ingest::OutlineSection>> sections(std::int64_t book_id);
    // The document's own outline: replaces the sections whenever it has any.
    common::Result<bool> save_source_outline(std::int64_t book_id, const std::vector<ingest::OutlineSection>& sections);
    // An outline from the tutor model: taken only while the book waits for one.
    common::Result<bool> save_inferred_sections(std::int64_t book_id,
                                                const std::vector<ingest::OutlineSection>& sections);

private:
    explicit Store(sqlite3* db) : db_(db) {}

    sqlite3* db_ = nullptr;
};

}  // namespace store
