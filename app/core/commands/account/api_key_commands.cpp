// `save_api_key`, `has_saved_key` and `forget_saved_key`: the learner's own
// tutor key in the secret store. None needs a running session; forgetting
// ends one first, and saving leaves it with the key it started with.
#include "api_key.h"
#include "commands/account/account_commands.h"
#include "commands/common/runtime_access.h"
#include "hold_shortcut.h"

namespace commands {

common::Result<JsonText> handle_save_api_key(const Env&, const Args& args) {
    QD_TRY(save_api_key(args.text("apiKey")));
    return Json(nullptr);
}

// The page asks before it offers the key form: true when a study session
// would start with a key (the saved one or OPENAI_API_KEY).
common::Result<JsonText> handle_has_saved_key(const Env&, const Args&) { return Json(!load_api_key().empty()); }

common::Result<JsonText> handle_forget_saved_key(const Env& env, const Args&) {
    // The session goes before the shortcut and the store are touched.
    drop_runtime(*env.app_state);
    QD_TRY(release_global_hold_shortcut(env.app));
    QD_TRY(forget_api_key(kForgetKeyFailure));
    return Json(nullptr);
}

}  // namespace commands
