/*
 * Links the shortcut plugin and the study session in both directions: presses travel from the
 * plugin's handler into the session, and the key code travels from callers to the plugin. The
 * re-sync builds on the plain set call and adds the once-only report.
 */
#include "hold_shortcut.h"

#include <atomic>
#include <cstdio>

#include <fmt/format.h>

#include "app_state.h"
#include "input/hold_shortcut.h"
#include "shell/global_shortcut.h"

namespace {

std::atomic<bool> shortcut_failing{false};

shell::plugins::GlobalShortcut* shortcuts_of(shell::App* app) {
    if (!app) return nullptr;
    // A missing plugin or one of another type gives null, which callers treat like a null app.
    return dynamic_cast<shell::plugins::GlobalShortcut*>(app->plugin(shell::plugins::GlobalShortcut::kName));
}

}  // namespace

void on_hold_shortcut(shell::App& app, const std::string&, bool pressed) {
    auto* state = app.find_state<AppState>();
    if (!state) return;
    // Only the talk key is ever registered, so which shortcut fired is not looked at.
    auto runtime = state->runtime.lock();
    // The guard lives until return, so the event is injected under the lock.
    if (state->runtime.poisoned(runtime) || !runtime) return;
    runtime->inject_platform_hotkey(pressed);
}

common::Status set_global_hold_shortcut(shell::App* app, std::uint32_t code, bool enable) {
    if (auto* shortcuts = shortcuts_of(app)) return shortcuts->set_hold_shortcut(code, enable);
    if (!enable) return common::ok();
    // An unusable key code gets its own error ahead of the general one.
    QD_TRY(input::hold_key_name(code));
    return common::fail("Could not register the Mac global shortcut: the desktop's global shortcuts are not available");
}

common::Status release_global_hold_shortcut(shell::App* app) {
    if (auto* shortcuts = shortcuts_of(app)) return shortcuts->release_all();
    return common::ok();
}

std::optional<std::string> resync_hold_shortcut(shell::App* app, std::uint32_t code, bool enable) {
    auto synced = set_global_hold_shortcut(app, code, enable);
    if (synced) {
        shortcut_failing = false;
        return std::nullopt;
    }
    // Exchange tests and sets in one step, so of two simultaneous first failures only one reports.
    if (shortcut_failing.exchange(true)) return std::nullopt;
    std::fputs(fmt::format("Mac global shortcut unavailable: {}\n", synced.error().display()).c_str(), stderr);
    return std::string(kShortcutUnavailableNotice);
}
