/*
 * Takes the database path from the runtime that lock_runtime yields, or fails with
 * kStartRuntimeFirst when it yields none.
 */
#include "commands/cloud_task.h"

#include "commands/runtime_access.h"

namespace commands {

common::Result<std::filesystem::path> session_database_path(AppState& state) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    return runtime->database_path();
}

}  // namespace commands
