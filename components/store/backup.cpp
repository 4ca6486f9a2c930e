// Backups of the library: an online copy of the open database into a
// temporary snapshot, a quick check of the snapshot, and a rotation that
// keeps the newest verified copy as "latest.sqlite3" and the one before as
// "previous.sqlite3". Purging a deleted book rewrites both backups without it.
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "store/internal/sqlite.h"
#include "store/library_files.h"
#include "store/store.h"

namespace store {
namespace {

namespace fs = std::filesystem;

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

// The old latest becomes previous before the snapshot replaces latest in one
// rename, so a verified latest exists at every moment, even when a step
// fails. Write-ahead logs left by earlier readers belong to the replaced
// files and must never be applied to their successors.
common::Status rotate(const fs::path& folder, const fs::path& snapshot) {
    fs::path latest = folder / detail::kLatestBackup;
    fs::path previous = folder / detail::kPreviousBackup;
    std::error_code ec;
    if (fs::exists(latest, ec)) {
        fs::remove(previous, ec);
        if (ec) return std::unexpected(system_error(ec));
        detail::remove_companions(previous);
        QD_TRY(link_or_copy(latest, previous));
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

    QD_TRY_ASSIGN(std::string stamp, detail::unique_stamp());
    fs::path snapshot = folder / fmt::format("snapshot-{}.tmp", stamp);

    auto result = [&]() -> common::Status {
        QD_TRY(online_copy(db_, snapshot));
        QD_TRY_ASSIGN(std::string check, detail::quick_check(snapshot));
        if (check != "ok") return common::fail(fmt::format("backup integrity check failed: {}", check));
        return rotate(folder, snapshot);
    }();
    if (!result) {
        fs::remove(snapshot, ec);
        detail::remove_companions(snapshot);
        return result;
    }
    detail::remove_companions(snapshot);
    return {};
}

common::Status Store::purge_book_backups(const fs::path& path, std::string_view fingerprint) {
    auto library = detail::library_folder(path);
    if (!library) return {};
    fs::path folder = *library / detail::kBackupsFolder;
    for (std::string_view name : {detail::kLatestBackup, detail::kPreviousBackup}) {
        fs::path backup = folder / name;
        std::error_code ec;
        if (!fs::is_regular_file(backup, ec)) continue;
        QD_TRY_ASSIGN(Store store, open_connection(backup));
        QD_TRY_ASSIGN(auto book_id, store.book_id_by_source_hash(fingerprint));
        if (book_id) QD_TRY(store.delete_book(*book_id));
        QD_TRY(sql::execute_script(store.db_,
                                   "PRAGMA wal_checkpoint(TRUNCATE); VACUUM; PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    return {};
}

}  // namespace store
