/*
 * Connects the app's model commands to the download, status and cancel functions. Each handler
 * works on the model state from its environment, so a cancel reaches the same state a running
 * download was given. Downloads and status queries also get a context built afresh for each call.
 */
#include "models/commands.h"

#include "models/download.h"
#include "models/status_records.h"
#include "models/reply.h"
#include "models/status.h"
#include "models/test_host.h"

namespace models {

// Without an app the data folder and progress callback are not set here. With one, they are
// assigned last and replace earlier values. The callback keeps the bare pointer, so the app must
// outlive the context.
ModelsContext context_for_app(shell::App* app) {
    ModelsContext context;
    context.assets = load_manifest();
    apply_test_host(context);
    if (app) {
        context.data_dir = app->data_dir();
        context.emit_progress = [app](const ModelProgress& progress) {
            app->emit("models:progress", reply_value(model_progress_json(progress)));
        };
    }
    return context;
}

common::Result<commands::JsonText> handle_download_models(const commands::Env& env, const commands::Args&) {
    QD_TRY(download_models(*env.models, context_for_app(env.app)));
    // Success has nothing to report, so the reply is a JSON null.
    return commands::Json(nullptr);
}

common::Result<commands::JsonText> handle_models_status(const commands::Env& env, const commands::Args&) {
    QD_TRY_ASSIGN(ModelsStatus status, models_status(*env.models, context_for_app(env.app)));
    return reply_value(models_status_json(status));
}

common::Result<commands::JsonText> handle_cancel_model_download(const commands::Env& env, const commands::Args&) {
    cancel_model_download(*env.models);
    return commands::Json(nullptr);
}

}  // namespace models
