// Backups of the library: an online copy of the open database into a
// temporary snapshot, a quick check of the snapshot, and a rotation that
// keeps the newest verified copy as "latest.sqlite3" and the one before as
// "previous.sqlite3". Purging a deleted book rewrites every copy of the
// library in the backups folder without it.
//
// Backups and purges of one folder take turns: each holds an exclusive lock
// on the folder itself for its whole run, in this process or another. While
// the lock is held no other backup is writing, so any "snapshot-" file found
// then was left by a backup that was killed, and is removed.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/descriptor.h"
#include "store/internal/sqlite.h"
#include "store/library_files.h"
#include "store/store.h"

namespace store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSnapshotPrefix = "snapshot-";
constexpr std::string_view kSnapshotSuffix = ".tmp";

common::Error system_error(const std::error_code& ec) { return common::Error(ec.message()); }

// Copies the main database of `source` into a new file at `destination` in
// steps of 100 pages. Busy, locked and every other step failure end the copy.
common::Status online_copy(sqlite3* source, const fs::path& destination) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(destination.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> dest(raw, sqlite3_close_v2);
    if (rc != SQLITE_OK) {
        if (raw == nullptr) return std::unexpected(common::Error(sqlite3_errstr(rc)).with_code(rc));
        return std::unexpected(sql::last_error(raw));
    }
    sqlite3_backup* backup = sqlite3_backup_init(raw, "main", source, "main");
    if (backup == nullptr) return std::unexpected(sql::last_error(raw));
    while (true) {
        rc = sqlite3_backup_step(backup, 100);
        if (rc == SQLITE_OK) continue;
        if (rc == SQLITE_DONE) break;
        sqlite3_backup_finish(backup);
        return std::unexpected(common::Error(sqlite3_errstr(rc)).with_code(rc));
    }
    if (sqlite3_backup_finish(backup) != SQLITE_OK) return std::unexpected(sql::last_error(raw));
    // A failed close would leave the copy unfinished on disk.
    if (sqlite3_close(dest.release()) != SQLITE_OK) return common::fail("closing the backup copy failed");
    return {};
}

// Makes `to` a second name of `from`, or a copy of it where hard links are
// not available.
common::Status link_or_copy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (!ec) return {};
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(system_error(ec));
    return {};
}

// Holds the exclusive lock on a backups folder until destroyed.
class FolderLock {
public:
    static common::Result<FolderLock> take(const fs::path& folder) {
        common::Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) return common::fail(fmt::format("opening {}", folder.string()), errno_error(errno));
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            return common::fail(fmt::format("locking {}", folder.string()), errno_error(errno));
        }
        return FolderLock(std::move(fd));
    }
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) = delete;

private:
    explicit FolderLock(common::Descriptor fd) : fd_(std::move(fd)) {}
    static common::Error errno_error(int error) { return common::Error(std::strerror(error)); }
    common::Descriptor fd_;
};

// A snapshot, a rotation's temporary link, or their log and shared-memory files.
bool is_snapshot_file(std::string_view name) {
    if (!name.starts_with(kSnapshotPrefix)) return false;
    for (std::string_view suffix : {"", "-wal", "-shm", "-journal"})
        if (name.ends_with(std::string(kSnapshotSuffix) + std::string(suffix))) return true;
    return false;
}

// Only under the folder's lock: every snapshot there is then a stale one.
void remove_stale_snapshots(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (is_snapshot_file(it->path().filename().native())) stale.push_back(it->path());
    for (const fs::path& path : stale) fs::remove(path, ec);
}

// The old latest is linked to a temporary name that then replaces previous
// in one rename, and the snapshot replaces latest in another: a latest and a
// previous exist at every moment, even when a step fails or the process is
// killed. Write-ahead logs left by earlier readers belong to the replaced
// files and must never be applied to their successors.
common::Status rotate(const fs::path& folder, const fs::path& snapshot, std::string_view stamp) {
    fs::path latest = folder / detail::kLatestBackup;
    fs::path previous = folder / detail::kPreviousBackup;
    std::error_code ec;
    if (fs::exists(latest, ec)) {
        fs::path link = folder / fmt::format("{}{}-previous{}", kSnapshotPrefix, stamp, kSnapshotSuffix);
        auto linked = [&]() -> common::Status {
            QD_TRY(link_or_copy(latest, link));
            detail::remove_companions(previous);
            fs::rename(link, previous, ec);
            if (ec) return std::unexpected(system_error(ec));
            return {};
        }();
        // A rename between two names of one file (previous still linked to
        // latest by a rotation that was killed) leaves both names.
        std::error_code ignored;
        fs::remove(link, ignored);
        if (!linked) return linked;
    }
    detail::remove_companions(latest);
    fs::rename(snapshot, latest, ec);
    if (ec) return std::unexpected(system_error(ec));
    return {};
}

}  // namespace

common::Status Store::backup_library(const fs::path& path) {
    QD_TRY_ASSIGN(fs::path library, detail::library_folder(path));
    fs::path folder = library / detail::kBackupsFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(system_error(ec));
    QD_TRY_ASSIGN(FolderLock lock, FolderLock::take(folder));
    remove_stale_snapshots(folder);

    QD_TRY_ASSIGN(std::string stamp, detail::unique_stamp());
    fs::path snapshot = folder / fmt::format("{}{}{}", kSnapshotPrefix, stamp, kSnapshotSuffix);

    auto result = [&]() -> common::Status {
        QD_TRY(online_copy(db_, snapshot));
        QD_TRY_ASSIGN(std::string check, detail::quick_check(snapshot));
        if (check != "ok") return common::fail(fmt::format("backup integrity check failed: {}", check));
        return rotate(folder, snapshot, stamp);
    }();
    // The copy is written with a rollback journal, which a failed step (a
    // full disk) can leave behind beside the log and shared-memory files.
    auto remove_snapshot_files = [&] {
        detail::remove_companions(snapshot);
        std::error_code ignored;
        fs::remove(detail::companion(snapshot, "-journal"), ignored);
    };
    if (!result) {
        fs::remove(snapshot, ec);
        remove_snapshot_files();
        return result;
    }
    remove_snapshot_files();
    return {};
}

common::Status Store::purge_book_backups(const fs::path& path, std::string_view fingerprint) {
    auto library = detail::library_folder(path);
    if (!library) return {};
    fs::path folder = *library / detail::kBackupsFolder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    QD_TRY_ASSIGN(FolderLock lock, FolderLock::take(folder));
    remove_stale_snapshots(folder);

    // Removes the book from one copy of the library and rebuilds the file
    // without it, so that freed pages and the log keep nothing of it.
    auto purge = [fingerprint](const fs::path& copy) -> common::Status {
        QD_TRY_ASSIGN(Store store, open_connection(copy));
        QD_TRY_ASSIGN(auto book_id, store.book_id_by_source_hash(fingerprint));
        if (book_id) QD_TRY(store.delete_book(*book_id));
        return sql::execute_script(store.db_,
                                   "PRAGMA wal_checkpoint(TRUNCATE); VACUUM; PRAGMA wal_checkpoint(TRUNCATE);");
    };
    for (std::string_view name : {detail::kLatestBackup, detail::kPreviousBackup}) {
        fs::path backup = folder / name;
        if (fs::is_regular_file(backup, ec)) QD_TRY(purge(backup));
    }

    // Copies of a damaged library are rewritten as far as their damage
    // allows. One that cannot be opened or changed stays as it is: it may be
    // the only rescue of other books, and it must not stop a deletion.
    std::vector<fs::path> damaged_copies;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        fs::path copy = it->path() / path.filename();
        std::error_code file_ec;
        if (it->path().filename().native().starts_with(detail::kDamagedFolderPrefix) &&
            fs::is_regular_file(copy, file_ec))
            damaged_copies.push_back(copy);
    }
    for (const fs::path& copy : damaged_copies) (void)purge(copy);
    return {};
}

}  // namespace store
