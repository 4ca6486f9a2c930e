// Whether a temporary file or folder that carries a process id in its name
// may still belong to a running job. Used by the sweeps that remove what a
// killed job left behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

namespace common {

// The decimal process id of `text`, or nothing when it is not one.
std::optional<pid_t> parse_process_id(std::string_view text);

// True when a process of this id exists (ours or another user's); a
// process id of this very process counts as running.
bool process_running(pid_t pid);

// How long ago `path` (not followed when it is a link) was last modified;
// nothing when it cannot be looked at.
std::optional<std::chrono::seconds> modified_ago(const std::filesystem::path& path);

// A leftover whose owner `pid` may be running stays unless it is older than
// `stale_after`: the owner may be a second instance of the program, or an
// unrelated process that took over the id of one that was killed.
bool leftover_removable(pid_t pid, const std::filesystem::path& path, std::chrono::seconds stale_after);

}  // namespace common
