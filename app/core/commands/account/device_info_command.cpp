// `device_info`: the installation's identity for the page's device list.
#include "commands/account/account_commands.h"
#include "device_identity.h"

namespace commands {

common::Result<JsonText> handle_device_info(const Env& env, const Args& args) {
    const std::string candidate = args.text("candidateId");
    // A bad candidate is refused before the data folder is looked for.
    if (!is_valid_device_identity(candidate)) return common::fail(std::string(kInvalidDeviceIdentity));
    if (!env.app) return common::fail("The application data folder is unavailable.");
    QD_TRY_ASSIGN(auto info, device_identity(env.app->data_dir(), candidate));
    return record_reply(info);
}

}  // namespace commands
