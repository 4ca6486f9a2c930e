// How the library commands reach the session's library: the runtime lock,
// then the session's shared store under its own lock, both held for the
// whole command and released in the opposite order. A store failure is
// answered with its own message, without its causes.
#pragma once

#include <filesystem>
#include <optional>

#include "app_state.h"
#include "commands/runtime_access.h"
#include "common/result.h"

namespace commands {

inline constexpr const char* kLibraryLockFailed = "Library lock failed";
inline constexpr const char* kLibraryUnavailable = "Library unavailable";

// The failure as the library commands answer it: the outermost message.
template <class T>
common::Result<T> message_only(common::Result<T> result) {
    if (result) return result;
    return common::fail(result.error().message());
}

// Runs `work(store::Store&, StudySession&)` with both locks held; "Start the
// runtime first." without a session, "Library lock failed" when the
// library lock is poisoned.
template <class Work>
auto with_library(AppState& state, Work&& work) -> decltype(work(std::declval<store::Store&>(),
                                                                 std::declval<StudySession&>())) {
    auto guard = lock_runtime(state);
    if (!guard) return common::fail(kStartRuntimeFirst);
    LibraryLock library = guard->library();
    if (!library.store) return common::fail(kLibraryLockFailed);
    return work(*library.store, *guard.session());
}

// The folder that holds the database file ("." for a bare file name); none
// for the empty path or the root of the file system.
std::optional<std::filesystem::path> library_folder(const std::filesystem::path& database);

}  // namespace commands
