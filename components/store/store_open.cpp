// Opening a library: folder, connection flags, pragmas, and the schema. The
// schema has no version number; every open runs the create-if-missing
// scripts and the additive column migrations again.
#include <sqlite3.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "common/unicode.h"
#include "store/internal/sqlite.h"
#include "store/store.h"

namespace store {
namespace {

// One transaction creates all of these tables or none. IF NOT EXISTS leaves an existing table
// exactly as it is, so a column added here would not reach older libraries; it belongs in
// kColumnMigrations. UNIQUE on source_sha256 still allows many books with NULL there. Sentences
// hang on their script row and vanish with it, whereas audio_cache and teaching_notes refer only
// to the page, so deleting a script row does not cascade to them.
constexpr std::string_view kBaseTables = R"sql(
BEGIN;
CREATE TABLE IF NOT EXISTS book(
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  source_path TEXT NOT NULL,
  source_sha256 TEXT UNIQUE,
  format TEXT NOT NULL CHECK(format IN ('pdf','txt')),
  mode TEXT,
  overview TEXT,
  imported_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS page(
  id INTEGER PRIMARY KEY,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  text TEXT NOT NULL,
  UNIQUE(book_id, ordinal)
);
CREATE TABLE IF NOT EXISTS script(
  page_id INTEGER NOT NULL REFERENCES page(id) ON DELETE CASCADE,
  mode TEXT NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY(page_id, mode)
);
CREATE TABLE IF NOT EXISTS teaching_notes(
  page_id INTEGER NOT NULL REFERENCES page(id) ON DELETE CASCADE,
  mode TEXT NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY(page_id, mode)
);
CREATE TABLE IF NOT EXISTS script_sentence(
  page_id INTEGER NOT NULL,
  mode TEXT NOT NULL,
  sentence_index INTEGER NOT NULL,
  text TEXT NOT NULL,
  PRIMARY KEY(page_id, mode, sentence_index),
  FOREIGN KEY(page_id, mode) REFERENCES script(page_id, mode) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS audio_cache(
  page_id INTEGER NOT NULL REFERENCES page(id) ON DELETE CASCADE,
  mode TEXT NOT NULL,
  sentence_index INTEGER NOT NULL,
  voice TEXT NOT NULL,
  path TEXT NOT NULL,
  PRIMARY KEY(page_id, mode, sentence_index, voice)
);
CREATE TABLE IF NOT EXISTS position(
  book_id INTEGER PRIMARY KEY REFERENCES book(id) ON DELETE CASCADE,
  page_ordinal INTEGER NOT NULL,
  sentence_index INTEGER NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS setting(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS book_section(
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  ordinal INTEGER NOT NULL,
  kind TEXT NOT NULL,
  title TEXT NOT NULL,
  start_page INTEGER NOT NULL,
  end_page INTEGER NOT NULL,
  PRIMARY KEY(book_id, ordinal)
);
CREATE TABLE IF NOT EXISTS study_log(
  id INTEGER PRIMARY KEY,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  category TEXT NOT NULL,
  start_page INTEGER NOT NULL,
  end_page INTEGER NOT NULL,
  summary TEXT NOT NULL,
  completed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
COMMIT;
)sql";

// These run after the base tables exist, each as its own statement. SQLite accepts a NOT NULL
// column on a filled table only with a non-null default, which is why category has one. The other
// two stay NULL in existing rows, so readers must expect that.
constexpr std::string_view kColumnMigrations[] = {
    "ALTER TABLE book ADD COLUMN category TEXT NOT NULL DEFAULT 'Uncategorized'",
    "ALTER TABLE book ADD COLUMN last_studied_at TEXT",
    "ALTER TABLE script ADD COLUMN updated_at TEXT",
};

// There is no BEGIN here, so each statement commits by itself; if one fails, the next open creates
// whatever is still lacking. Diagrams are tied to the book and a page number, not to a page row,
// so only deleting the book cascades to them. The scan table has a row of its own per page, which
// lets a page scanned without finding a diagram differ from one never scanned.
constexpr std::string_view kDiagramTables = R"sql(
CREATE TABLE IF NOT EXISTS page_diagram(
  id INTEGER PRIMARY KEY,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  source TEXT NOT NULL,
  mode TEXT,
  sentence_index INTEGER,
  anchor TEXT,
  spec TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS page_diagram_book_page ON page_diagram(book_id, page);
CREATE TABLE IF NOT EXISTS page_diagram_scan(
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  version INTEGER NOT NULL,
  PRIMARY KEY(book_id, page)
);
CREATE TABLE IF NOT EXISTS answer_diagram(
  id INTEGER PRIMARY KEY,
  book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  question TEXT NOT NULL,
  answer TEXT NOT NULL,
  anchor TEXT,
  spec TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS answer_diagram_book_page ON answer_diagram(book_id, page);
)sql";

// The composite key admits one row per book and page, so marking a page again cannot add a second
// one.
constexpr std::string_view kNarratedPages =
    "CREATE TABLE IF NOT EXISTS narrated_page("
    "book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,"
    "page INTEGER NOT NULL,"
    "at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "PRIMARY KEY(book_id, page))";

// On a library that already has the column, SQLite refuses the ALTER with
// "duplicate column name: ..."; that is the expected case. Any other failure
// (busy, I/O, a damaged schema) would leave the column missing, so it fails
// the open.
common::Status run_column_migration(sqlite3* db, std::string_view sql) {
    auto result = sql::execute(db, sql);
    if (result) return {};
    // SQLite reports this case with its general error code, so only the message text tells it from
    // other failures.
    if (result.error().message().starts_with("duplicate column name")) return {};
    return std::unexpected(result.error());
}

common::Status prepare_connection(sqlite3* db) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    QD_TRY(sql::execute_script(db, "PRAGMA journal_mode=WAL"));
    // In WAL mode this skips a disk sync at each commit: a power cut may lose the latest commits
    // but does not corrupt the database.
    QD_TRY(sql::execute_script(db, "PRAGMA synchronous=NORMAL"));
    QD_TRY(sql::execute_script(db, "PRAGMA foreign_keys=ON"));
    // Deleted content is overwritten with zeros instead of staying readable in free pages of the
    // database file.
    QD_TRY(sql::execute_script(db, "PRAGMA secure_delete=ON"));
    QD_TRY(sql::execute_script(db, kBaseTables));
    for (std::string_view migration : kColumnMigrations) QD_TRY(run_column_migration(db, migration));
    QD_TRY(sql::execute_script(db, kDiagramTables));
    QD_TRY(sql::execute_script(db, kNarratedPages));
    return {};
}

}  // namespace

common::Result<Store> Store::open_connection(const std::filesystem::path& path) {
    std::filesystem::path parent = path.parent_path();
    // A bare file name such as "study.sqlite3" has an empty parent, for which there is no folder
    // to create. Folders that already exist are not an error.
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return common::fail(fmt::format("creating database directory {}", parent.string()),
                                common::Error(ec.message()));
    }

    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite normally hands back a handle even when opening fails, and the detailed message
        // lives there. Without a handle, only the result code can be turned into text.
        common::Error error = db != nullptr ? sql::last_error(db) : common::Error(sqlite3_errstr(rc)).with_code(rc);
        // The failed handle must still be closed, and only after its message has been copied.
        // Closing null does nothing.
        sqlite3_close_v2(db);
        return std::unexpected(std::move(error));
    }
    // Closing on failure also rolls back an unfinished schema transaction.
    Store store(db);
    QD_TRY(prepare_connection(db));
    return store;
}

// The source is left with a null handle, so the connection has exactly one owner and is closed
// once.
Store::Store(Store&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), detector_(std::move(other.detector_)) {}

Store& Store::operator=(Store&& other) noexcept {
    if (this != &other) {
        // The self-assignment test above protects this line, which would otherwise close the very
        // connection being kept.
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        detector_ = std::move(other.detector_);
    }
    return *this;
}

// With sqlite3_close_v2 a connection that still has unfinalized statements is closed when the last
// of them is finalized, instead of the call failing.
Store::~Store() { sqlite3_close_v2(db_); }

void Store::set_language_detector(LanguageDetector detector) { detector_ = std::move(detector); }

std::optional<std::string> Store::database_path() const {
    const char* name = sqlite3_db_filename(db_, "main");
    // SQLite gives an empty name for an in-memory or temporary database, which counts as absent.
    if (name == nullptr || *name == '\0') return std::nullopt;
    // Copied because the returned characters belong to the connection and do not outlive it.
    std::string path(name);
    if (!common::is_valid_utf8(path)) return std::nullopt;
    return path;
}

}  // namespace store
