/*
 * Builds a status snapshot from file presence and the shared download state, and raises the cancel
 * flag.
 */
#include "models/status.h"

#include <algorithm>

#include "common/mutex.h"
#include "models/location.h"

namespace models {

common::Result<ModelsStatus> models_status(ModelsState& state, const ModelsContext& context) {
    ModelsStatus status;
    for (const auto& asset : context.assets) {
        bool present = asset_present(context, asset);
        status.items.push_back({asset.id, asset.label, asset.detail, asset.bytes, present});
        status.total_bytes += asset.bytes;
        // A missing asset counts with its full size: of 100 and 50 bytes with only the first
        // present, 150 total and 50 missing.
        if (!present) status.missing_bytes += asset.bytes;
    }
    status.ready = std::all_of(status.items.begin(), status.items.end(), [](const AssetStatus& a) { return a.present; });
    {
        // Progress, running flag and error are read one after another, so the snapshot may mix
        // moments of a run.
        common::MutexLock lock(state.progress_mutex);
        status.progress = state.progress;
    }
    status.running = state.running.load();
    {
        common::MutexLock lock(state.error_mutex);
        status.error = state.error;
    }
    QD_TRY_ASSIGN(auto dir, models_dir(context));
    status.dir = dir.string();
    return status;
}

void cancel_model_download(ModelsState& state) { state.cancel.exchange(true); }

}  // namespace models
