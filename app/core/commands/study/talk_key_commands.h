// The synchronous talk-key commands (talk_key_commands.cpp): quiz input, key
// capture, choosing a new key and the key's presses from the window. None
// holds the runtime lock while it registers or releases the global shortcut.
#pragma once

#include "commands/common/dispatcher.h"

namespace commands {

#define QD_COMMAND(name) common::Result<JsonText> handle_##name(const Env& env, const Args& args)
QD_COMMAND(set_quiz_input);
QD_COMMAND(set_hotkey_capture);
QD_COMMAND(rebind_hotkey);
QD_COMMAND(platform_hotkey_event);
#undef QD_COMMAND

}  // namespace commands
