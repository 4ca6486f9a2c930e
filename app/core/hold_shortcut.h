// The talk key as a global shortcut: what its presses do, and how the
// commands register, re-sync and release it through the global-shortcut
// plugin. Callers hold no runtime lock while they register or release.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/shell.h"

inline constexpr const char* kShortcutUnavailableNotice =
    "The talk shortcut works while Quorindel is focused. The global shortcut could not be registered.";

// The plugin's handler: feeds the press or release into the running study
// session under the runtime lock. Without the state, with the lock left
// poisoned or without a session, the event is dropped without a word.
void on_hold_shortcut(shell::App& app, const std::string& shortcut, bool pressed);

// The hold key as the one registered shortcut (enable) or released. `app` is
// null when no shell runs: enabling then fails, disabling has nothing to do.
common::Status set_global_hold_shortcut(shell::App* app, std::uint32_t code, bool enable);
common::Status release_global_hold_shortcut(shell::App* app);

// The periodic re-sync of the shortcut with the session's key. A failure
// never fails the caller; the first one after a success (or since start)
// prints "Mac global shortcut unavailable: {}" on the error stream and
// answers the notice to show, later ones stay silent until a re-sync
// succeeds again. One flag for the whole process.
std::optional<std::string> resync_hold_shortcut(shell::App* app, std::uint32_t code, bool enable);
