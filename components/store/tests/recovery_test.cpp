/*
 * Damages a library's database file in several ways and checks what open_with_recovery then
 * returns, restores and leaves on disk. The fixture closes its store after each step, because
 * damage is written straight into the file and recovery is refused while another connection is
 * open. The checks compare raw bytes, folder entries and the marker file as well as the returned
 * store, so they cover what was preserved and not just what was restored. A child process plays
 * the second program that holds the database. The boolean given to open_with_recovery permits an
 * empty library when no backup can be used.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "fixtures/child_role.h"
#include "store/setting_keys.h"
#include "store_test_util.h"

namespace recovery_test {

using store_test::RawDb;
using store_test::TempDir;
namespace fs = std::filesystem;

// Compared with message() for exact equality. display() must differ from it, because the refusal
// also carries a cause.
constexpr const char* kNoBackup =
    "The local library is damaged and no verified backup is available. The original files have been preserved.";

// A file that cannot be opened gives an empty string and no error, so two equal reads prove
// something only when the file exists.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A page text that fills most of a database page, so a book spans many pages.
std::string page_text(const std::string& tag, int n) { return tag + " page " + std::to_string(n) + std::string(3000, 'x'); }

// Pages are numbered from 1. Twelve of them hold more than 36000 bytes of text, which puts the
// database above the 32768 bytes that damage_file insists on.
std::vector<std::string> page_texts(const std::string& tag, int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) out.push_back(page_text(tag, i));
    return out;
}

std::vector<std::string> titles(store::Store& store) {
    auto books = store.books().value();
    std::vector<std::string> out;
    for (const auto& book : books) out.push_back(book.title);
    return out;
}

// With the error code overload a missing folder gives an empty list instead of an exception. An
// empty result therefore means "no such entry" whether or not the backup folder was ever created.
std::vector<fs::path> entries(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
    return out;
}

// Opens the library and runs its statements, writes 'R' (or 'F' when either
// failed) to its first descriptor and keeps the connection open until its
// second one reads the end: args library, statements.
[[maybe_unused]] const bool connection_role = test_support::add_child_role("hold-a-connection", [](const auto& args) {
    sqlite3* db = nullptr;
    char answer = 'F';
    if (sqlite3_open(args.at(0).c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, args.at(1).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
        answer = 'R';
    // The answer goes out before the wait below, since the parent's constructor blocks until it
    // has read this byte.
    if (!test_support::write_all(test_support::child_fd(0), std::string_view(&answer, 1))) return 1;
    char byte;
    // Nothing is ever sent on this pipe. The read returns 0 once the parent closes its write end,
    // and an error ends the loop too.
    while (::read(test_support::child_fd(1), &byte, 1) > 0) {
    }
    // Runs after a failed open as well: SQLite normally hands back a handle even then, and closing
    // a null one does nothing.
    sqlite3_close(db);
    return 0;
});

// A connection to a library in a child process, kept open until destroyed.
class ChildConnection {
public:
    // Returns only after the child has answered, so a test can rely on the connection and its
    // locks being in place once ok() is true.
    ChildConnection(const fs::path& path, const std::string& sql)
        : child_("hold-a-connection", {path.string(), sql}, {ready_.write, release_.read}) {
        // While the parent held its own copy of the write end, a child that died before answering
        // would never cause an end of file, and the read below would hang. With it closed the read
        // returns 0 and ok_ stays false.
        ready_.close_write();
        release_.close_read();
        char answer = 0;
        ok_ = ::read(ready_.read, &answer, 1) == 1 && answer == 'R';
    }
    // The pipe must be closed before the wait: the child leaves its loop only at end of file, so
    // the reverse order would block both processes for good.
    ~ChildConnection() {
        release_.close_write();
        child_.wait();
    }
    ChildConnection(const ChildConnection&) = delete;
    ChildConnection& operator=(const ChildConnection&) = delete;

    // The child opened the library and ran its statements.
    bool ok() const { return ok_; }

private:
    // Both pipes must stay declared before child_. Members are built in declaration order, and the
    // child's initializer already uses their descriptors.
    test_support::Pipe ready_;
    test_support::Pipe release_;
    test_support::RoleProcess child_;
    bool ok_ = false;
};

// Garbage replaces every byte, Truncated keeps just the first 1000, and PagesOverwritten ruins the
// last 16384 while the schema stays readable. The last kind is the one a plain open does not
// notice.
enum class Damage { Garbage, Truncated, PagesOverwritten };

// Labels the failure trace of a loop over kinds. The default branch answers for PagesOverwritten,
// so a new kind would carry that label until it gets its own case.
const char* name(Damage damage) {
    switch (damage) {
        case Damage::Garbage: return "garbage bytes";
        case Damage::Truncated: return "truncated file";
        default: return "pages overwritten";
    }
}

// A library folder with one imported book; closed, so its log is checkpointed.
class LibraryFolder {
public:
    // The first import into a new database, which is why a test can read this book's pages as
    // pages(1).
    LibraryFolder() { import("Good book", "good"); }

    // The backup folder and the marker lie beside the database file. These names have to match the
    // ones the store uses, or the checks for absent files would pass without testing anything.
    fs::path db() const { return dir_.path() / "study.sqlite3"; }
    fs::path backups() const { return dir_.path() / "database-backups"; }
    fs::path marker() const { return dir_.path() / "cloud-restore-required"; }

    // Uses the plain open, which does not go through recovery, so no fixture step can repair the
    // file behind a test's back.
    store::Store open() {
        auto store = store::Store::open_connection(db());
        EXPECT_TRUE(store) << store.error().display();
        return std::move(*store);
    }

    // The tag names the source file and goes into its contents and page texts, so each further
    // book needs a tag of its own. The local store closes on return, which moves the log into the
    // main file before a test damages it.
    std::int64_t import(const std::string& title, const std::string& tag) {
        fs::path source = dir_.path() / (tag + ".pdf");
        store_test::write_file(source, "source of " + tag);
        store::Store store = open();
        auto id = store.import_book(title, source.string(), "pdf", page_texts(tag, 12), {});
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(-1);
    }

    // Called twice, it turns the earlier copy into the previous backup, which the fallback test
    // depends on.
    void backup() {
        store::Store store = open();
        auto done = store.backup_library(db());
        ASSERT_TRUE(done) << done.error().display();
    }

    void damage(Damage kind) { damage_file(db(), kind); }

    // Static and given a path, so that a backup can be damaged in the same way as the library. No
    // connection may have the file open, because it is rewritten as a whole.
    static void damage_file(const fs::path& path, Damage kind) {
        std::string bytes = read_file(path);
        // With more than 32768 bytes, overwriting the last 16384 leaves at least the first 16384
        // intact, including the start of the file that SQLite reads first.
        ASSERT_GT(bytes.size(), 8u * 4096u);
        // The fixed seed gives the same garbage on each run, so a failure can be repeated.
        std::mt19937 random(7);
        auto garbage = [&](std::size_t n) {
            std::string out(n, '\0');
            for (char& c : out) c = static_cast<char>(random());
            return out;
        };
        switch (kind) {
            case Damage::Garbage: bytes = garbage(bytes.size()); break;
            case Damage::Truncated: bytes.resize(1000); break;
            case Damage::PagesOverwritten:
                // Page texts near the end of the file; the schema stays
                // readable, so SQLite still opens it.
                bytes.replace(bytes.size() - 4 * 4096, 4 * 4096, garbage(4 * 4096));
                break;
        }
        store_test::write_file(path, bytes);
    }

    TempDir dir_;
};

TEST(OpenWithRecovery, FreshInstallCreatesTheLibraryWithoutCheckOrBackups) {
    TempDir dir;
    // The "library" folder does not exist yet, so opening has to create it. A missing file is not
    // damage: false does not prevent a new library here.
    fs::path db = dir.path() / "library" / "study.sqlite3";
    auto store = store::Store::open_with_recovery(db, false);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_TRUE(store->books().value().empty());
    EXPECT_FALSE(fs::exists(db.parent_path() / "database-backups"));
    EXPECT_FALSE(fs::exists(db.parent_path() / "cloud-restore-required"));
}

TEST(OpenWithRecovery, SoundLibraryOpensUnchanged) {
    LibraryFolder folder;
    auto store = store::Store::open_with_recovery(folder.db(), false);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_EQ(titles(*store), (std::vector<std::string>{"Good book"}));
    // Opening a sound library makes no backup of its own.
    EXPECT_FALSE(fs::exists(folder.backups()));
}

TEST(OpenWithRecovery, EachKindOfDamageIsCopiedAsideAndRestoredFromLatest) {
    for (Damage kind : {Damage::Garbage, Damage::Truncated, Damage::PagesOverwritten}) {
        SCOPED_TRACE(name(kind));
        LibraryFolder folder;
        folder.backup();
        // This book is in the damaged file but not in the backup. Its absence after recovery
        // proves that the backup was restored and the damaged file was not salvaged.
        folder.import("Added after the backup", "later");
        folder.damage(kind);
        // Both files are read before recovery, which replaces the library, so the copies can be
        // compared byte for byte afterwards.
        std::string damaged_bytes = read_file(folder.db());
        std::string latest_bytes = read_file(folder.backups() / "latest.sqlite3");

        auto store = store::Store::open_with_recovery(folder.db(), false);
        ASSERT_TRUE(store) << store.error().display();
        EXPECT_EQ(titles(*store), (std::vector<std::string>{"Good book"}));
        EXPECT_EQ(store->pages(1).value().size(), 12u);

        auto damaged = entries(folder.backups(), "damaged-");
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_EQ(read_file(damaged[0] / "study.sqlite3"), damaged_bytes);
        // Restoring copies the backup and does not use it up, so it can serve again.
        EXPECT_EQ(read_file(folder.backups() / "latest.sqlite3"), latest_bytes);
        EXPECT_FALSE(fs::exists(folder.marker()));
    }
}

TEST(OpenWithRecovery, QuickCheckCatchesDamageThatOpeningAloneMisses) {
    LibraryFolder folder;
    folder.backup();
    folder.damage(Damage::PagesOverwritten);
    {
        // The inner scope closes this connection again. Left open, it would make the recovery
        // below refuse to run.
        auto plain = store::Store::open_connection(folder.db());
        ASSERT_TRUE(plain) << plain.error().display();
    }
    auto store = store::Store::open_with_recovery(folder.db(), false);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_EQ(entries(folder.backups(), "damaged-").size(), 1u);
}

TEST(OpenWithRecovery, PreviousBackupServesWhenLatestFailsItsCheck) {
    LibraryFolder folder;
    folder.backup();
    folder.import("Second book", "second");
    folder.backup();
    // This damage still lets the backup open, so only a check of its contents can reject it. The
    // first backup holds one book and the second two, which shows below which of them was
    // restored.
    LibraryFolder::damage_file(folder.backups() / "latest.sqlite3", Damage::PagesOverwritten);
    std::string latest_bytes = read_file(folder.backups() / "latest.sqlite3");
    folder.damage(Damage::Garbage);

    auto store = store::Store::open_with_recovery(folder.db(), false);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_EQ(titles(*store), (std::vector<std::string>{"Good book"}));
    EXPECT_EQ(read_file(folder.backups() / "latest.sqlite3"), latest_bytes);
}

TEST(OpenWithRecovery, WithoutBackupAnEmptyStartWritesTheMarker) {
    LibraryFolder folder;
    fs::path wal_path = folder.db().string() + "-wal";
    std::string wal;
    {
        // Keep a copy of a write-ahead log with an uncheckpointed change; the
        // last connection's close would otherwise remove it.
        RawDb raw(folder.db());
        raw.exec("PRAGMA wal_autocheckpoint=0; INSERT INTO setting(key,value) VALUES ('pending','1')");
        wal = read_file(wal_path);
        ASSERT_FALSE(wal.empty());
    }
    // Closing the raw connection removed the log, so the saved copy is put back to look like a
    // crash that left one behind.
    store_test::write_file(wal_path, wal);
    folder.damage(Damage::Garbage);
    std::string damaged_bytes = read_file(folder.db());

    auto store = store::Store::open_with_recovery(folder.db(), true);
    ASSERT_TRUE(store) << store.error().display();
    EXPECT_TRUE(store->books().value().empty());
    // The old log must not be replayed into the new library, or the pending change would reappear
    // here.
    EXPECT_EQ(store->setting("pending").value(), std::nullopt);
    EXPECT_EQ(read_file(folder.marker()), "1");

    auto damaged = entries(folder.backups(), "damaged-");
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(read_file(damaged[0] / "study.sqlite3"), damaged_bytes);
    // The log is set aside with the damaged file, since it may hold changes that the main file
    // lacks.
    EXPECT_EQ(read_file(damaged[0] / "study.sqlite3-wal"), wal);

    RawDb db(folder.db());
    // An exact count, so adding a table to the schema means changing this number.
    EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE type='table'"), "14");
}

TEST(OpenWithRecovery, RecoveryWaitsUntilNoOtherConnectionHasTheLibraryOpen) {
    // Both cases are needed because POSIX file locks do not conflict within one process: a test
    // for locks alone could miss a connection held by this process.
    for (bool other_process : {false, true}) {
        SCOPED_TRACE(other_process ? "another process" : "this process");
        LibraryFolder folder;
        folder.backup();
        folder.damage(Damage::PagesOverwritten);
        std::string bytes = read_file(folder.db());
        {
            // A reader of the still readable schema keeps the file open.
            std::optional<RawDb> here;
            std::optional<ChildConnection> there;
            if (other_process) {
                there.emplace(folder.db(), "SELECT count(*) FROM sqlite_master");
                ASSERT_TRUE(there->ok());
            } else {
                here.emplace(folder.db());
                // SQLite opens the file lazily, so it takes a statement to make the connection
                // really read it.
                EXPECT_NE(here->value("SELECT count(*) FROM sqlite_master"), "<no row>");
            }
            auto refused = store::Store::open_with_recovery(folder.db(), true);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error().message(),
                      "The local library is damaged and cannot be recovered while another connection has it "
                      "open. The original files have been preserved.");
            // Refused even though an empty start was permitted, and before anything was copied,
            // replaced or marked.
            EXPECT_EQ(read_file(folder.db()), bytes);
            EXPECT_TRUE(entries(folder.backups(), "damaged-").empty());
            EXPECT_FALSE(fs::exists(folder.marker()));
        }
        // The same call succeeds once the other connection is gone. A usable backup comes before
        // the empty start that true would permit.
        auto store = store::Store::open_with_recovery(folder.db(), true);
        ASSERT_TRUE(store) << store.error().display();
        EXPECT_EQ(titles(*store), (std::vector<std::string>{"Good book"}));
    }
}

TEST(OpenWithRecovery, LockedLibraryReturnsTheBusyErrorWithoutRecovery) {
    LibraryFolder folder;
    folder.backup();
    std::string bytes = read_file(folder.db());
    // Exclusive locking mode keeps the lock after the insert has committed, so the child blocks
    // others without an open transaction.
    ChildConnection holder(folder.db(),
                           "PRAGMA locking_mode=EXCLUSIVE; INSERT INTO setting(key,value) VALUES ('held','1')");
    ASSERT_TRUE(holder.ok());

    auto store = store::Store::open_with_recovery(folder.db(), true);
    ASSERT_FALSE(store);
    // A lock is not damage. The error comes through unchanged, and the existing backup is not
    // used.
    EXPECT_EQ(store.error().display(), "database is locked");
    EXPECT_TRUE(entries(folder.backups(), "damaged-").empty());
    EXPECT_FALSE(fs::exists(folder.marker()));
}

TEST(OpenWithRecovery, WithoutBackupOrEmptyStartNothingIsTouched) {
    for (Damage kind : {Damage::Garbage, Damage::Truncated, Damage::PagesOverwritten}) {
        SCOPED_TRACE(name(kind));
        LibraryFolder folder;
        folder.damage(kind);
        std::string bytes = read_file(folder.db());

        auto store = store::Store::open_with_recovery(folder.db(), false);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(), kNoBackup);
        ASSERT_NE(store.error().cause(), nullptr);
        EXPECT_NE(store.error().display(), kNoBackup);
        EXPECT_EQ(read_file(folder.db()), bytes);
        // Not even the backup folder is created when recovery can neither restore nor start empty.
        EXPECT_FALSE(fs::exists(folder.backups()));
        EXPECT_FALSE(fs::exists(folder.marker()));
    }
}

}  // namespace recovery_test
