// The library's verified backups on demand, and the marker that recovery
// leaves when a damaged library had to start empty ("cloud-restore-required"
// beside the database), which tells the page to bring the books back from
// the cloud. The backup does not look at the marker: only the start-up
// backup is skipped while it is present.
#include <fmt/format.h>

#include "commands/common/frame.h"
#include "commands/common/library_access.h"
#include "commands/library/library_commands.h"
#include "runtime/library.h"
#include "store/library_files.h"
#include "store/store.h"

namespace commands {
namespace {

namespace fs = std::filesystem;


// The marker's path under the runtime lock; "Library unavailable" without
// a session or a library folder.
common::Result<fs::path> restore_marker(RuntimeSlot::Guard& guard) {
    if (!guard) return common::fail(kLibraryUnavailable);
    auto folder = library_folder(guard->database_path());
    if (!folder) return common::fail(kLibraryUnavailable);
    return *folder / store::kRestoreMarker;
}

}  // namespace

common::Result<JsonText> handle_backup_local_library(const Env& env, const Args&) {
    fs::path database;
    {
        auto guard = lock_runtime(*env.app_state);
        if (!guard) return common::fail(kStartRuntimeFirst);
        database = guard->database_path();
    }
    // A connection of its own, so the session's library stays free meanwhile.
    auto outcome = run_blocking<common::Status>([&]() -> common::Status {
        QD_TRY_ASSIGN(store::Store store, library_result(runtime::open_library(database)));
        auto backed_up = store.backup_library(database);
        if (!backed_up)
            return common::fail(fmt::format("Could not back up local library: {}", backed_up.error().display()));
        return common::ok();
    });
    if (!outcome) return common::fail(fmt::format("Could not start library backup: {}", outcome.error().text));
    QD_TRY(std::move(*outcome));
    return Json(nullptr);
}

common::Result<JsonText> handle_cloud_restore_required(const Env& env, const Args&) {
    auto guard = lock_runtime(*env.app_state);
    QD_TRY_ASSIGN(fs::path marker, restore_marker(guard));
    std::error_code ec;
    // Anything under that name counts; a path that cannot be looked at does not.
    bool present = fs::exists(fs::symlink_status(marker, ec));
    return Json(present && !ec);
}

common::Result<JsonText> handle_cloud_restore_completed(const Env& env, const Args&) {
    auto guard = lock_runtime(*env.app_state);
    QD_TRY_ASSIGN(fs::path marker, restore_marker(guard));
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(marker, ec))) return Json(nullptr);
    if (!fs::remove(marker, ec) && ec) return common::fail(io_error_to_string(ec));
    return Json(nullptr);
}

}  // namespace commands
