// The error texts the commands share.
#include "commands/common/frame.h"

#include <fmt/format.h>

namespace commands {

std::string general_error_to_string(const common::Error& error) { return error.message(); }
std::string general_error_full(const common::Error& error) { return error.display(); }

std::string io_error_to_string(const std::error_code& error) {
    // Only these two categories carry operating-system numbers; on POSIX, ENOENT gives "No such
    // file or directory (os error 2)".
    if (error.category() == std::system_category() || error.category() == std::generic_category())
        return fmt::format("{} (os error {})", error.message(), error.value());
    return error.message();
}

bool is_file_path(const std::filesystem::path& path) {
    // With an error code the query does not throw; a missing or unreadable path simply gives
    // false.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace commands
