// How a command gathers its inputs from the session's library: the runtime
// lock, then the session's library lock, both held only while `gather`
// runs and released (the library lock first) before the command goes on to
// slow work or its reply.
#pragma once

#include <utility>

#include "app_state.h"
#include "commands/runtime_access.h"
#include "common/result.h"
#include "store/store.h"

namespace commands {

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

// A library error is reported by its own message, without its causes.
template <class T>
common::Result<T> library_result(common::Result<T> result) {
    if (result) return result;
    return common::fail(result.error().message());
}

}  // namespace commands
