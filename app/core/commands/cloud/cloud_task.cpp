/*
 * Copies the session's database path out while the runtime is locked, and fails when no session
 * exists.
 */
#include "commands/cloud/cloud_task.h"

#include "commands/common/runtime_access.h"

namespace commands {

common::Result<std::filesystem::path> session_database_path(AppState& state) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    return runtime->database_path();
}

}  // namespace commands
