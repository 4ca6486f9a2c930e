/*
 * Works out the database's folder from the path text alone, without touching the disk.
 */
#include "commands/common/library_access.h"

namespace commands {

std::optional<std::filesystem::path> library_folder(const std::filesystem::path& database) {
    if (database.empty() || !database.has_relative_path()) return std::nullopt;
    std::filesystem::path parent = database.parent_path();
    // A bare "library.db" has an empty parent.
    if (parent.empty()) return std::filesystem::path(".");
    return parent;
}

}  // namespace commands
