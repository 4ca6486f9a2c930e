/*
 * Checks what opening a library file creates, upgrades and refuses, then the rules for settings
 * and for the low-level SQL helpers. Most tests open a store in a temporary folder and look at the
 * same file through a separate raw connection, so they see what was really committed. The raw
 * connection also prepares old or damaged files, and this has to happen before the store opens
 * them. The helper test works on an in-memory database without a store.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "store/internal/sqlite.h"
#include "store_test_util.h"

namespace open_test {

using store_test::RawDb;
using store_test::TempDir;
namespace fs = std::filesystem;

// Sorting by cid gives the columns in table order, so a comparison also fails when a column moves.
// The table name is pasted into the SQL and must be a plain literal.
std::vector<std::string> columns(RawDb& db, const std::string& table) {
    return db.rows("SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// The sql column holds the full CREATE text, so a changed column or constraint shows up as well as
// a new or lost object.
std::vector<std::string> schema(RawDb& db) {
    return db.rows("SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
}

TEST(OpenConnection, CreatesFolderTreeAndFullSchema) {
    TempDir dir;
    fs::path path = dir.path() / "a" / "b" / "study.sqlite3";
    auto store = store::Store::open_connection(path);
    ASSERT_TRUE(store) << store.error().display();

    RawDb db(path);
    // The list is exact: a table added to the schema has to be added here too.
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string>{"answer_diagram", "audio_cache", "book", "book_section", "narrated_page",
                                        "page", "page_diagram", "page_diagram_scan", "position", "script",
                                        "script_sentence", "setting", "study_log", "teaching_notes"}));
    // SQLite makes its own indexes for UNIQUE and PRIMARY KEY constraints and leaves their sql
    // NULL. The filter drops them and keeps the ones the schema creates by name.
    EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL ORDER BY name"),
              (std::vector<std::string>{"answer_diagram_book_page", "page_diagram_book_page"}));
    // The two columns that older files gain by migration stand last, which is also where ALTER
    // TABLE puts an added column.
    EXPECT_EQ(columns(db, "book"),
              (std::vector<std::string>{"id", "title", "source_path", "source_sha256", "format", "mode", "overview",
                                        "imported_at", "category", "last_studied_at"}));
    EXPECT_EQ(columns(db, "script"), (std::vector<std::string>{"page_id", "mode", "text", "updated_at"}));
    // WAL mode is recorded in the database file, so this other connection sees the mode the store
    // chose.
    EXPECT_EQ(db.value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(store->database_path(), fs::canonical(path).string());
}

// Opening runs the schema setup again on a complete file. Objects and columns that already exist
// must neither fail the open nor be changed.
TEST(OpenConnection, SecondOpenChangesNothing) {
    TempDir dir;
    fs::path path = dir.path() / "study.sqlite3";
    ASSERT_TRUE(store::Store::open_connection(path));
    std::vector<std::string> before;
    {
        RawDb db(path);
        before = schema(db);
    }
    auto again = store::Store::open_connection(path);
    ASSERT_TRUE(again) << again.error().display();
    RawDb db(path);
    EXPECT_EQ(schema(db), before);
}

TEST(OpenConnection, OldLibraryGainsMigratedColumns) {
    TempDir dir;
    fs::path path = dir.path() / "study.sqlite3";
    {
        RawDb db(path);
        // This older layout lacks book.category, book.last_studied_at and script.updated_at. One
        // row in each table shows that existing data survives the upgrade.
        db.exec(
            "CREATE TABLE book(id INTEGER PRIMARY KEY, title TEXT NOT NULL, source_path TEXT NOT NULL,"
            " source_sha256 TEXT UNIQUE, format TEXT NOT NULL CHECK(format IN ('pdf','txt')), mode TEXT,"
            " overview TEXT, imported_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
            "CREATE TABLE page(id INTEGER PRIMARY KEY, book_id INTEGER NOT NULL REFERENCES book(id) ON DELETE CASCADE,"
            " ordinal INTEGER NOT NULL, text TEXT NOT NULL, UNIQUE(book_id, ordinal));"
            "CREATE TABLE script(page_id INTEGER NOT NULL REFERENCES page(id) ON DELETE CASCADE, mode TEXT NOT NULL,"
            " text TEXT NOT NULL, PRIMARY KEY(page_id, mode));"
            "INSERT INTO book(id,title,source_path,format) VALUES (1,'Old','/old.pdf','pdf');"
            "INSERT INTO page(id,book_id,ordinal,text) VALUES (1,1,1,'old page');"
            "INSERT INTO script(page_id,mode,text) VALUES (1,'casual','old script');");
    }
    auto store = store::Store::open_connection(path);
    ASSERT_TRUE(store) << store.error().display();

    RawDb db(path);
    // An added column gets its default in old rows: category becomes "Uncategorized", while
    // last_studied_at has no value until the book is studied.
    EXPECT_EQ(db.value("SELECT category, last_studied_at FROM book WHERE id=1"), "Uncategorized|NULL");
    EXPECT_EQ(db.value("SELECT text, updated_at FROM script"), "old script|NULL");
    // Reading through the store shows that its current queries work on the upgraded tables.
    auto books = store->books();
    ASSERT_TRUE(books) << books.error().display();
    ASSERT_EQ(books->size(), 1u);
    EXPECT_EQ((*books)[0].category, "Uncategorized");
    EXPECT_EQ((*books)[0].page_count, 1);
}

TEST(OpenConnection, MigrationFailureOtherThanDuplicateColumnFailsTheOpen) {
    TempDir dir;
    fs::path path = dir.path() / "study.sqlite3";
    {
        // A damaged schema where "script" cannot gain its column.
        RawDb db(path);
        // The view takes the name "script" and already has the old columns, so the open gets as
        // far as adding updated_at, which SQLite refuses for a view.
        db.exec("CREATE VIEW script AS SELECT 1 AS page_id, 'casual' AS mode, 'x' AS text");
    }
    auto store = store::Store::open_connection(path);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().display(), "Cannot add a column to a view");
}

TEST(OpenConnection, ReportsFolderAndFileErrors) {
    TempDir dir;
    store_test::write_file(dir.path() / "plain-file", "x");
    // A folder cannot be created below a regular file, so the failure comes before SQLite is
    // involved.
    fs::path below_file = dir.path() / "plain-file" / "library";
    auto blocked = store::Store::open_connection(below_file / "study.sqlite3");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "creating database directory " + below_file.string());
    // This must be a fatal check, since the next line dereferences the cause.
    ASSERT_NE(blocked.error().cause(), nullptr);
    // The expected text is built from the error number, so the test does not depend on the
    // platform's wording.
    EXPECT_EQ(blocked.error().cause()->message(), std::error_code(ENOTDIR, std::generic_category()).message());

    fs::path junk = dir.path() / "junk.sqlite3";
    // The file must have content, because SQLite accepts an empty file as a new database. It
    // notices a wrong header at the first access, not in sqlite3_open itself.
    store_test::write_file(junk, std::string(4096, 'j'));
    auto not_db = store::Store::open_connection(junk);
    ASSERT_FALSE(not_db);
    EXPECT_EQ(not_db.error().display(), "file is not a database");
}

TEST(OpenConnection, RelativePathReportsTheResolvedFile) {
    TempDir dir;
    fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    auto store = store::Store::open_connection("study.sqlite3");
    // The working directory belongs to the whole process, so it is restored before any assertion
    // can leave the test. From here on a relative path would name another file, which is why the
    // store has to report the full one.
    fs::current_path(previous);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_EQ(store->database_path(), (fs::canonical(dir.path()) / "study.sqlite3").string());

    // Another connection on the reported path sees the same library.
    auto second = store::Store::open_connection(*store->database_path());
    ASSERT_TRUE(second);
    ASSERT_TRUE(store->set_setting("voice", "af_heart"));
    EXPECT_EQ(second->setting("voice").value(), "af_heart");
}

TEST(OpenConnection, ReadersAreNotBlockedByAnotherConnectionsWrite) {
    TempDir dir;
    fs::path path = dir.path() / "study.sqlite3";
    auto store = store::Store::open_connection(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->set_setting("hotkey_vk", "120"));

    RawDb writer(path);
    // BEGIN IMMEDIATE takes the write lock at once, and the new row stays uncommitted until the
    // COMMIT below.
    writer.exec("BEGIN IMMEDIATE; INSERT INTO setting(key,value) VALUES ('hotkey_vk2','0');");
    // In WAL mode a reader uses the last committed state: the old key answers without waiting, and
    // the new one is absent until the commit.
    EXPECT_EQ(store->setting("hotkey_vk").value(), "120");
    EXPECT_EQ(store->setting("hotkey_vk2").value(), std::nullopt);
    writer.exec("COMMIT");
    EXPECT_EQ(store->setting("hotkey_vk2").value(), "0");
}

TEST(Settings, UpsertKeepsOneRowAndMissingKeyIsAbsent) {
    TempDir dir;
    fs::path path = dir.path() / "study.sqlite3";
    auto store = store::Store::open_connection(path);
    ASSERT_TRUE(store);
    auto missing = store->setting("never_written");
    // A missing key is a successful read without a value, so callers can tell it from a failed
    // read and from a stored empty string.
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);

    ASSERT_TRUE(store->set_setting("voice", "af_heart"));
    ASSERT_TRUE(store->set_setting("voice", "bf_emma"));
    ASSERT_TRUE(store->set_setting("empty", ""));
    EXPECT_EQ(store->setting("voice").value(), "bf_emma");
    EXPECT_EQ(store->setting("empty").value(), "");
    RawDb db(path);
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM setting WHERE key='voice'"), "1");
}

// The statement helpers' own rules: strict columns and rollback on error.
TEST(SqlHelpers, StrictColumnsAndRollbackOnFirstError) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(store::sql::execute_script(db, "CREATE TABLE t(a INTEGER, b TEXT); INSERT INTO t VALUES (1,'x'),(2,NULL);"));

    // The first row is valid, but the NULL in the second fails the whole query; no partial list is
    // returned. optional_text is the reader for columns that may be NULL.
    auto texts = store::sql::query_rows(db, "SELECT b FROM t ORDER BY a", [](store::sql::Row& r) { return r.text(); });
    ASSERT_FALSE(texts);
    EXPECT_EQ(texts.error().display(), "Invalid column type Null at index: 0, name: b");
    auto optional = store::sql::query_rows(db, "SELECT b FROM t ORDER BY a",
                                           [](store::sql::Row& r) { return r.optional_text(); });
    ASSERT_TRUE(optional);
    EXPECT_EQ(*optional, (std::vector<std::optional<std::string>>{"x", std::nullopt}));
    // SQLite itself would convert the text 'x' to 0 here. The strict reader reports an error
    // instead.
    auto wrong = store::sql::query_row(db, "SELECT b FROM t WHERE a=1", [](store::sql::Row& r) { return r.int64(); });
    ASSERT_FALSE(wrong);

    // The second statement fails and QD_TRY returns its error from the lambda, so the third never
    // runs and the transaction takes back row 3. The count stays at 2.
    auto failed = store::sql::transaction(db, [&]() -> common::Result<int> {
        QD_TRY(store::sql::execute(db, "INSERT INTO t VALUES (?1,?2)", 3, "y"));
        QD_TRY(store::sql::execute(db, "INSERT INTO missing VALUES (1)"));
        QD_TRY(store::sql::execute(db, "INSERT INTO t VALUES (4,'z')"));
        return 0;
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "no such table: missing");
    // Autocommit is on again, so the failed transaction was closed and the connection can be used
    // further.
    EXPECT_EQ(sqlite3_get_autocommit(db), 1);
    auto count = store::sql::query_row(db, "SELECT COUNT(*) FROM t", [](store::sql::Row& r) { return r.int64(); });
    EXPECT_EQ(count.value(), 2);

    // A script is not a transaction: row 5 is written before BOGUS stops it and stays, while row 6
    // is never reached. That makes 2 + 1 = 3 rows.
    auto script = store::sql::execute_script(db, "INSERT INTO t VALUES (5,'a'); BOGUS; INSERT INTO t VALUES (6,'b');");
    ASSERT_FALSE(script);
    count = store::sql::query_row(db, "SELECT COUNT(*) FROM t", [](store::sql::Row& r) { return r.int64(); });
    EXPECT_EQ(count.value(), 3);
    sqlite3_close(db);
}

}  // namespace open_test
