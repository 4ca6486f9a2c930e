// The account commands: the learner's own tutor key in the secret store
// (api_key_commands.cpp) and the installation's identity for the page's
// device list (device_info_command.cpp). None needs a running session.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
QD_COMMAND(save_api_key);
QD_COMMAND(has_saved_key);
QD_COMMAND(forget_saved_key);
QD_COMMAND(device_info);
#undef QD_COMMAND

}  // namespace commands
