// What the front end asks of the model manager while it sets up: which
// assets are present and how much is left, the state of a download, and a
// request to stop it. Both run on the dispatcher while a download may run.
#pragma once

#include "app_state.h"
#include "common/result.h"
#include "models/context.h"
#include "models/status_records.h"

namespace models {

// The status of every asset of this build and of the download manager; fails
// only when the models folder cannot be determined.
common::Result<ModelsStatus> models_status(ModelsState& state, const ModelsContext& context);

// Asks a running download to stop at its next piece of data. With none
// running the request waits, unheeded, until the next run clears it.
void cancel_model_download(ModelsState& state);

}  // namespace models
