// How a command reaches the session's library: the runtime lock, then the
// session's library lock. `with_session_library` holds both only while it
// gathers inputs, so slow work and the reply come after both are released
// (the library lock first); `with_library` runs a whole command body under
// them. A store failure is answered with its own message, without causes.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "app_state.h"
#include "commands/common/runtime_access.h"
#include "common/result.h"
#include "store/store.h"

namespace commands {

inline constexpr const char* kLibraryUnavailable = "Library unavailable";

// "Start the runtime first." without a session; the library lock's own error
// when it cannot be taken; otherwise what `gather(session, library)` gives.
template <class Gather>
auto with_session_library(AppState& state, Gather&& gather)
    -> decltype(gather(std::declval<StudySession&>(), std::declval<store::Store&>())) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    auto library = runtime->lock_library();
    if (!library) return std::unexpected(std::move(library).error());
    return gather(*runtime.session(), library->store());
}

// As `with_session_library`, for a body that takes the store first.
template <class Work>
auto with_library(AppState& state, Work&& work)
    -> decltype(work(std::declval<store::Store&>(), std::declval<StudySession&>())) {
    return with_session_library(state, [&](StudySession& session, store::Store& store) { return work(store, session); });
}

// A library error is reported by its own message, without its causes.
template <class T>
common::Result<T> library_result(common::Result<T> result) {
    if (result) return result;
    return common::fail(result.error().message());
}

// The folder that holds the database file ("." for a bare file name); none
// for the empty path or the root of the file system.
std::optional<std::filesystem::path> library_folder(const std::filesystem::path& database);

}  // namespace commands
