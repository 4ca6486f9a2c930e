// The model commands of the dispatcher: `download_models` (asynchronous),
// `models_status` and `cancel_model_download` (synchronous), all over the one
// `ModelsState` of the program.
#pragma once

#include "commands/common/dispatcher.h"
#include "models/context.h"

namespace models {

// The built-in assets of this build, the application's data folder and the
// "models:progress" event of `app` (no folder and no events without one).
ModelsContext context_for_app(shell::App* app);

common::Result<commands::JsonText> handle_download_models(const commands::Env& env, const commands::Args& args);
common::Result<commands::JsonText> handle_models_status(const commands::Env& env, const commands::Args& args);
common::Result<commands::JsonText> handle_cancel_model_download(const commands::Env& env, const commands::Args& args);

}  // namespace models
