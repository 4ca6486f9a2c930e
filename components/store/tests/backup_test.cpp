/*
 * Checks how a library's backups rotate, what survives when a backup fails or is killed, and that
 * purging a book removes its text from the backup folder. The two child roles register during
 * static initialisation and run in processes of their own, so that neither the kill nor the
 * file-size limit hits the test process. BackupLoop runs the endless role, and kill_a_backup times
 * its end by the last backup() of the fixture, so a test takes a backup of its own first. Results
 * are read back through separate connections, or as raw bytes where leftover text matters.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "common/sha256.h"
#include "fixtures/child_role.h"
#include "store/setting_keys.h"
#include "store_test_util.h"

namespace backup_test {

using store_test::Library;
using store_test::RawDb;
namespace fs = std::filesystem;
namespace key = store::setting_key;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Backups of a library taken one after another, on a connection of its
// own, until the process is killed; it writes a byte to its first
// descriptor once it has the connection: args library.
[[maybe_unused]] const bool backup_loop_role = test_support::add_child_role("back-up-in-a-loop", [](const auto& args) {
    auto store = store::Store::open_connection(args.at(0));
    if (!store) return 1;
    // Sent only after the connection is open, because the parent waits for this byte before it
    // starts timing the kill.
    if (!test_support::write_all(test_support::child_fd(0), "s")) return 1;
    // The body is empty because the call does all the work; the loop ends by itself only if a
    // backup fails.
    while (store->backup_library(args.at(0))) {
    }
    return 2;
});

// A backup that runs out of room half way, with files limited to `limit`
// bytes as on a full disk; exits 0 when the backup failed: args library, limit.
[[maybe_unused]] const bool full_disk_role = test_support::add_child_role("back-up-on-a-full-disk", [](const auto& args) {
    // By default this signal would end the process at the first write past the limit. Ignored, it
    // lets the write fail with an error that the backup can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t bytes = std::stoull(args.at(1));
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    auto store = store::Store::open_connection(args.at(0));
    if (!store) return 4;
    // 1 means that the backup unexpectedly succeeded; 3 and 4 above mark a failed set-up, so the
    // parent cannot take that for the expected failure.
    return store->backup_library(args.at(0)) ? 1 : 0;
});

// The backup loop in a child process. The constructor returns once the
// child has its connection, so that on a busy machine the kill still lands
// among the backups rather than before the first one.
class BackupLoop {
public:
    explicit BackupLoop(const fs::path& database) : child_("back-up-in-a-loop", {database.string()}, {ready_.write}) {
        // With the parent's write end closed, the read below returns at end of file if the child
        // dies before it writes, instead of waiting for ever.
        ready_.close_write();
        char started = 0;
        (void)::read(ready_.read, &started, 1);
    }
    BackupLoop(const BackupLoop&) = delete;
    BackupLoop& operator=(const BackupLoop&) = delete;

    // Waiting after the kill makes sure that the child is gone, so the folder no longer changes
    // while a test looks at it.
    void kill() {
        child_.kill();
        child_.wait();
    }

private:
    // Must stay declared before child_: members are initialised in this order, and child_ is given
    // the write end of the pipe.
    test_support::Pipe ready_;
    test_support::RoleProcess child_;
};

// The helpers spell out the layout that the tests hold the store to: two finished backups under
// fixed names, and unfinished work under names that begin with "snapshot-".
class Backups : public Library {
protected:
    fs::path folder() const { return dir_.path() / "database-backups"; }
    fs::path latest() const { return folder() / "latest.sqlite3"; }
    fs::path previous() const { return folder() / "previous.sqlite3"; }

    // Sorted because directory iteration has no fixed order, and the tests compare with a literal
    // list.
    std::vector<std::string> names_in_folder() {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::string titles_in(const fs::path& backup) {
        RawDb db(backup);
        auto rows = db.rows("SELECT title FROM book ORDER BY id");
        std::string out;
        for (const auto& row : rows) out += (out.empty() ? "" : ",") + row;
        return out;
    }

    // A failed ASSERT leaves only this helper, not the test that called it. The time taken is kept
    // for kill_a_backup.
    void backup() {
        const auto start = std::chrono::steady_clock::now();
        auto done = store().backup_library(db_path());
        ASSERT_TRUE(done) << done.error().display();
        backup_time_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }

    // Only the start of the name is tested, so files beside a snapshot that extend its name are
    // listed too.
    std::vector<fs::path> snapshots() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder()))
            if (entry.path().filename().string().starts_with("snapshot-")) out.push_back(entry.path());
        return out;
    }

    // Starts a backup loop in a child and kills it at a moment of `random`
    // within its first few backups, as long as the last backup here took.
    void kill_a_backup(std::mt19937& random) {
        // The kill falls anywhere from 0 to three times the last backup's length, with 5 ms as the
        // least upper bound: a 4 ms backup gives 0 to 12 ms, a 1 ms backup 0 to 5 ms.
        const auto longest = std::max<std::int64_t>(3 * backup_time_.count(), 5000);
        BackupLoop loop(db_path());
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<std::int64_t>(0, longest)(random)));
        loop.kill();
    }

    std::chrono::microseconds backup_time_{0};

    // quick_check answers with the single value "ok" when it finds no damage.
    static bool verified(const fs::path& backup) {
        RawDb db(backup);
        return db.value("PRAGMA quick_check") == "ok";
    }
};

// Each page gets its number and 3000 dots, so 300 pages come to over 900,000 bytes. That is well
// past the 262,144 allowed on the full disk, and it gives a kill time to land inside a backup.
std::vector<std::string> many_pages(const std::string& text, int count) {
    std::vector<std::string> pages;
    for (int i = 0; i < count; ++i) pages.push_back(text + " " + std::to_string(i) + std::string(3000, '.'));
    return pages;
}

TEST_F(Backups, TwoBackupsRotateIntoLatestAndPreviousAndLeaveNoSnapshot) {
    import("first", {"one"}, {}, "First");
    backup();
    EXPECT_EQ(titles_in(latest()), "First");
    EXPECT_FALSE(fs::exists(previous()));

    import("second", {"two"}, {}, "Second");
    backup();
    EXPECT_EQ(titles_in(latest()), "First,Second");
    EXPECT_EQ(titles_in(previous()), "First");

    import("third", {"three"}, {}, "Third");
    // The copy that held only the first book drops out, as just two generations are kept.
    backup();
    EXPECT_EQ(titles_in(latest()), "First,Second,Third");
    EXPECT_EQ(titles_in(previous()), "First,Second");
    for (const auto& name : names_in_folder()) EXPECT_FALSE(name.starts_with("snapshot-")) << name;
}

TEST_F(Backups, SnapshotOfADamagedLibraryIsRefusedAndTheBackupsStay) {
    std::vector<std::string> pages;
    for (int i = 0; i < 12; ++i) pages.push_back(std::string(3000, static_cast<char>('a' + i)));
    import("book", pages, {}, "Kept");
    // Taken twice so that both files exist and can be compared byte for byte after the failure.
    backup();
    backup();
    std::string latest_bytes = read_file(latest());
    std::string previous_bytes = read_file(previous());

    {
        // Overwrite a page of text behind SQLite's back.
        RawDb db(db_path());
        // Moves everything from the write-ahead log into the main file; otherwise SQLite could
        // still read an intact copy of the overwritten page from the log.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        std::fstream file(db_path(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-3 * 4096, std::ios::end);
        file << std::string(4096, '\x5a');
    }
    auto failed = store().backup_library(db_path());
    ASSERT_FALSE(failed);
    // Only the prefix is compared, since what follows depends on the damage found.
    EXPECT_TRUE(failed.error().display().starts_with("backup integrity check failed: ")) << failed.error().display();
    EXPECT_EQ(read_file(latest()), latest_bytes);
    EXPECT_EQ(read_file(previous()), previous_bytes);
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"latest.sqlite3", "previous.sqlite3"}));
}

TEST_F(Backups, FailedRotationKeepsAVerifiedLatest) {
    import("first", {"one"}, {}, "First");
    backup();
    // A previous that cannot be removed stops the rotation at its first step.
    fs::create_directories(previous() / "in-the-way");
    import("second", {"two"}, {}, "Second");
    EXPECT_FALSE(store().backup_library(db_path()));
    EXPECT_EQ(titles_in(latest()), "First");
    for (const auto& name : names_in_folder()) EXPECT_FALSE(name.starts_with("snapshot-")) << name;

    fs::remove_all(previous());
    // With the way clear the rotation completes, and the latest that survived the failure becomes
    // the previous.
    backup();
    EXPECT_EQ(titles_in(latest()), "First,Second");
    EXPECT_EQ(titles_in(previous()), "First");
}

// A backup that runs out of room half way (files may not grow past 256 KiB
// in the child that takes it, as on a full disk) fails and leaves no file of
// its snapshot, the rollback journal included.
TEST_F(Backups, ABackupThatRunsOutOfRoomLeavesNoSnapshotFiles) {
    import("book", many_pages("page", 300), {}, "Big");
    backup();
    // The limit holds for a whole process and lowers the hard limit too, which an ordinary process
    // cannot raise again, so it is set in a child.
    test_support::RoleProcess child("back-up-on-a-full-disk", {db_path().string(), std::to_string(256 * 1024)});
    const int status = child.wait();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "the backup did not fail";
    // Only one good backup was taken before, so there is no previous; a failed run must not rotate
    // the latest away.
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"latest.sqlite3"}));
    EXPECT_TRUE(verified(latest()));
    EXPECT_EQ(titles_in(latest()), "Big");
}

TEST_F(Backups, KilledBackupsKeepBothBackupsAndTheNextOneClearsTheirSnapshots) {
    import("book", many_pages("page", 300), {}, "Big");
    backup();
    backup();
    // The fixed seed repeats the draws, but where a kill lands still depends on the machine's
    // speed.
    std::mt19937 random(7);
    int left_behind = 0;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        kill_a_backup(random);
        // The file test comes first so that a missing backup fails the check without being opened.
        EXPECT_TRUE(fs::is_regular_file(latest()) && verified(latest()));
        EXPECT_TRUE(fs::is_regular_file(previous()) && verified(previous()));
        if (!snapshots().empty()) ++left_behind;
    }
    // If each kill had fallen between two backups, the checks above would have passed without
    // testing an interruption.
    ASSERT_GT(left_behind, 0) << "no kill landed inside a backup";

    backup();
    EXPECT_EQ(names_in_folder(), (std::vector<std::string>{"latest.sqlite3", "previous.sqlite3"}));
    EXPECT_EQ(titles_in(latest()), "Big");
    EXPECT_EQ(titles_in(previous()), "Big");
}

TEST_F(Backups, PurgeAfterAKilledBackupLeavesNoCopyOfTheBookInTheFolder) {
    const std::string secret = "a very particular sentence about photosynthesis";
    auto gone = store().import_book("Gone", source("gone.pdf", "gone bytes"), "pdf", many_pages(secret, 200), {});
    ASSERT_TRUE(gone);
    import("kept", {"kept text"}, {}, "Kept");
    backup();
    backup();
    // A copy of a library that recovery put aside, and one too damaged to open.
    RawDb(db_path()).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    fs::create_directories(folder() / "damaged-1-1");
    // Only the main file is copied, which is why the log was emptied into it just before.
    fs::copy_file(db_path(), folder() / "damaged-1-1" / "study.sqlite3");
    fs::create_directories(folder() / "damaged-2-2");
    store_test::write_file(folder() / "damaged-2-2" / "study.sqlite3", std::string(8192, '\x17'));

    std::mt19937 random(11);
    bool text_in_a_snapshot = false;
    // Stops at the first snapshot into which the book's text has been written; a snapshot cut off
    // earlier would leave the purge nothing to prove.
    for (int kill = 0; kill < 100 && !text_in_a_snapshot; ++kill) {
        kill_a_backup(random);
        for (const fs::path& snapshot : snapshots())
            if (read_file(snapshot).find(secret) != std::string::npos) text_in_a_snapshot = true;
    }
    ASSERT_TRUE(text_in_a_snapshot) << "no kill left a snapshot holding the book";

    // Backups are purged by fingerprint, not by row id, so it is read from the live library first.
    std::string fingerprint = store().book_fingerprint(*gone).value().value();
    auto purged = store::Store::purge_book_backups(db_path(), fingerprint);
    ASSERT_TRUE(purged) << purged.error().display();

    // Searches raw bytes, because text of deleted rows can stay in a database file where no query
    // finds it. The walk is recursive so that it reaches the copies in the damaged folders.
    for (const auto& entry : fs::recursive_directory_iterator(folder())) {
        if (!entry.is_regular_file()) continue;
        EXPECT_EQ(read_file(entry.path()).find(secret), std::string::npos) << entry.path();
        EXPECT_FALSE(entry.path().filename().string().starts_with("snapshot-")) << entry.path();
    }
    EXPECT_EQ(titles_in(latest()), "Kept");
    EXPECT_EQ(titles_in(previous()), "Kept");
    EXPECT_EQ(titles_in(folder() / "damaged-1-1" / "study.sqlite3"), "Kept");
    // A file that cannot be opened as a database does not fail the purge and keeps its bytes.
    EXPECT_EQ(read_file(folder() / "damaged-2-2" / "study.sqlite3"), std::string(8192, '\x17'));
}

TEST_F(Backups, PathWithoutAFileNameHasNoLibraryFolder) {
    // Joining an empty name leaves a trailing separator, so the path has a directory but no file
    // name.
    auto failed = store().backup_library(dir_.path() / "");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "library directory unavailable");
}

TEST_F(Backups, PurgedBookLeavesNoTraceInEitherBackup) {
    const std::string secret = "a very particular sentence about photosynthesis";
    std::string gone_source = source("gone.pdf", "gone bytes");
    auto gone = store().import_book("Gone", gone_source, "pdf", {secret + std::string(2000, '.'), secret}, {});
    ASSERT_TRUE(gone);
    std::int64_t kept = import("kept", {"kept text"}, {}, "Kept");
    ASSERT_TRUE(store().set_setting(key::book_output_language(*gone), "hi"));
    ASSERT_TRUE(store().save_position(*gone, 2, 0));
    backup();
    backup();
    // Shows that the text was there before the purge; without this, its absence afterwards would
    // prove nothing.
    ASSERT_NE(read_file(latest()).find(secret), std::string::npos);

    std::string fingerprint = store().book_fingerprint(*gone).value().value();
    auto purged = store::Store::purge_book_backups(db_path(), fingerprint);
    ASSERT_TRUE(purged) << purged.error().display();

    for (const fs::path& backup : {latest(), previous()}) {
        SCOPED_TRACE(backup.filename().string());
        EXPECT_EQ(titles_in(backup), "Kept");
        RawDb db(backup);
        // The setting carries the book's id in its key, and the position was saved for the purged
        // book alone, so both must be gone. The one page left belongs to the kept book.
        EXPECT_EQ(db.value("SELECT count(*) FROM setting WHERE key='" + key::book_output_language(*gone) + "'"), "0");
        EXPECT_EQ(db.value("SELECT count(*) FROM position"), "0");
        EXPECT_EQ(db.value("SELECT count(*) FROM page"), "1");
        EXPECT_EQ(read_file(backup).find(secret), std::string::npos);
        // The connection opened above may leave a log file beside the backup, which is accepted
        // only while it is empty.
        EXPECT_FALSE(fs::exists(backup.string() + "-wal") && !read_file(backup.string() + "-wal").empty());
    }
    // The live library is the caller's to change.
    EXPECT_TRUE(store().book(*gone).value());
    EXPECT_TRUE(store().book(kept).value());
}

TEST_F(Backups, PurgeOfAnAbsentBookStillRebuildsTheBackups) {
    import("book", {std::string(3000, 'p'), std::string(3000, 'q')}, {}, "Book");
    backup();
    {
        RawDb db(latest());
        // With secure_delete off the freed pages stay in the file, which gives the nonzero free
        // list that the purge has to clear.
        db.exec("PRAGMA secure_delete=OFF; DELETE FROM page; PRAGMA wal_checkpoint(TRUNCATE)");
        EXPECT_NE(db.value("PRAGMA freelist_count"), "0");
    }
    ASSERT_TRUE(store::Store::purge_book_backups(db_path(), std::string(64, '0')));
    RawDb db(latest());
    // An empty free list shows that the file was rebuilt although there was no book to remove. The
    // title is still there because only page rows were deleted above.
    EXPECT_EQ(db.value("PRAGMA freelist_count"), "0");
    EXPECT_EQ(titles_in(latest()), "Book");
}

TEST_F(Backups, PurgeWithoutBackupsSucceedsAndCreatesNothing) {
    ASSERT_TRUE(store::Store::purge_book_backups(db_path(), "abc"));
    EXPECT_FALSE(fs::exists(folder()));
    // A path without a file name, which makes backup_library fail, counts as success here.
    EXPECT_TRUE(store::Store::purge_book_backups(fs::path("/"), "abc"));
}

}  // namespace backup_test
