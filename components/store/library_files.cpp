// Shared file helpers of backups and recovery.
#include "store/library_files.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "store/internal/sqlite.h"

namespace store::detail {

namespace fs = std::filesystem;

// Gives backup and recovery code their paths, temporary names and database check. The path helpers
// only compute names, while quick_check opens a connection of its own and closes it before
// returning, so it leaves no handle behind.
common::Result<fs::path> library_folder(const fs::path& database) {
    if (!database.has_filename()) return common::fail("library directory unavailable");
    fs::path parent = database.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

common::Result<std::string> unique_stamp() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    if (nanoseconds < 0) return common::fail("the system clock is set before the Unix epoch");
    return fmt::format("{}-{}", static_cast<long long>(::getpid()), nanoseconds);
}

common::Result<std::string> quick_check(const fs::path& database) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Closes the connection on every path out.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    // SQLite usually hands back a handle even when opening fails, and the error is read from it
    // before the guard closes it. Without a handle, only the result code can be turned into a
    // message.
    if (rc != SQLITE_OK) {
        if (raw == nullptr) return std::unexpected(common::Error(sqlite3_errstr(rc)).with_code(rc));
        return std::unexpected(sql::last_error(raw));
    }
    sqlite3_busy_timeout(raw, 5000);
    // A damaged file can yield several rows, one per problem; only the first is reported.
    QD_TRY_ASSIGN(auto first, sql::query_row(raw, "PRAGMA quick_check", [](sql::Row& row) { return row.text(); }));
    if (!first) return common::fail("Query returned no rows");
    return std::move(*first);
}

fs::path companion(const fs::path& database, std::string_view suffix) {
    // Appended to the full name, extension included: "a/b.sqlite3" with "-wal" gives
    // "a/b.sqlite3-wal".
    return fs::path(database.native() + std::string(suffix));
}

void remove_companions(const fs::path& database) {
    std::error_code ignored;
    // A file that is already absent does not count as an error for remove.
    fs::remove(companion(database, "-shm"), ignored);
    fs::remove(companion(database, "-wal"), ignored);
}

}  // namespace store::detail
