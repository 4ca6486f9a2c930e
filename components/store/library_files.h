// Files beside the library database: the names of the document copies'
// folder and of the restore marker, and what the backup and recovery code
// share: the library folder, the backups folder, unique temporary names and
// the quick check that decides whether a database file can be trusted.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace store {

// The library's private copies of imported documents, in the library folder.
inline constexpr std::string_view kDownloadedSources = "downloaded_sources";
// Left in the library folder when a damaged library had to start empty
// without a backup: the books are to be restored from the cloud.
inline constexpr std::string_view kRestoreMarker = "cloud-restore-required";

}  // namespace store

namespace store::detail {

inline constexpr std::string_view kBackupsFolder = "database-backups";
inline constexpr std::string_view kLatestBackup = "latest.sqlite3";
inline constexpr std::string_view kPreviousBackup = "previous.sqlite3";
// "damaged-{process id}-{nanoseconds}": copies of a damaged library, under
// the live files' own names.
inline constexpr std::string_view kDamagedFolderPrefix = "damaged-";

// The folder holding the database file `database` ("." for a bare file
// name); "library directory unavailable" when the path names no file.
common::Result<std::filesystem::path> library_folder(const std::filesystem::path& database);

// "{process id}-{nanoseconds since the Unix epoch}", unique per run and moment.
common::Result<std::string> unique_stamp();

// Opens `database` read-only and returns the first row of "PRAGMA
// quick_check" ("ok" for a sound file). Every failure is SQLite's error.
common::Result<std::string> quick_check(const std::filesystem::path& database);

// `database` followed by `suffix` ("-wal", "-shm").
std::filesystem::path companion(const std::filesystem::path& database, std::string_view suffix);

// Removes the write-ahead log and shared-memory files of `database`,
// ignoring errors.
void remove_companions(const std::filesystem::path& database);

}  // namespace store::detail
