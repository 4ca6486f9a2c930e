/*
 * Judges whether a leftover may go from its owner's process id and its age; an unreadable age
 * keeps it while the owner seems to run.
 */
#include "common/leftover_owner.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>

namespace common {

std::optional<pid_t> parse_process_id(std::string_view text) {
    // Ten digits is the length of 2147483647, the largest 32-bit id.
    if (text.empty() || text.size() > 10) return std::nullopt;
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // "12ab" stops early, "9999999999" overflows, and "-5" parses but is refused: kill treats zero
    // and negative ids as process groups.
    if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
    return pid;
}

bool process_running(pid_t pid) {
    if (pid == ::getpid()) return true;
    // Signal 0 delivers nothing and only tests that the process exists and may be signalled.
    if (::kill(pid, 0) == 0) return true;
    return errno == EPERM;  // there, but another user's
}

std::optional<std::chrono::seconds> modified_ago(const std::filesystem::path& path) {
    struct stat metadata {};
    if (::lstat(path.c_str(), &metadata) != 0) return std::nullopt;
    const std::time_t now = std::time(nullptr);
    // A modification time in the future counts as age zero, so it is never stale.
    if (now < metadata.st_mtime) return std::chrono::seconds(0);
    return std::chrono::seconds(now - metadata.st_mtime);
}

bool leftover_removable(pid_t pid, const std::filesystem::path& path, std::chrono::seconds stale_after) {
    if (pid == ::getpid()) return false;  // a job of this process may be writing it
    if (!process_running(pid)) return true;
    auto age = modified_ago(path);
    return age && *age > stale_after;
}

}  // namespace common
