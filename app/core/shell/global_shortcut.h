// The global-shortcut plugin: keys registered with the desktop so their
// presses and releases reach the program whichever window has the focus.
// The program registers at most one, the talk key; the page has no commands
// here.
//
// The X connection and its event thread start with the first registration,
// not at program start, and live until the process ends: the grab is never
// destroyed, so nobody can hold the runtime lock (which the handler takes)
// while waiting for the handler to finish.
//
// Thread safety: every method may be called from any thread. The handler
// runs on the grab's event thread, one event at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/mutex.h"
#include "common/result.h"
#include "input/x11/key_grab.h"
#include "shell/shell.h"

namespace shell::plugins {

class GlobalShortcut : public Plugin {
public:
    static constexpr std::string_view kName = "global-shortcut";
    // The shortcut's name ("F9") and whether its key went down.
    using Handler = std::function<void(App& app, const std::string& shortcut, bool pressed)>;

    explicit GlobalShortcut(Handler handler) : handler_(std::move(handler)) {}
    std::string name() const override { return std::string(kName); }
    std::optional<int> on_build(App& app) override;
    // A restarted copy of the program must be able to take the key.
    void on_exit(App& app) override;

    // The hold key `code` as the one registered shortcut (enable), or its
    // shortcut released (not enable); the messages of input::set_global_hold_shortcut.
    // Without an X display enabling fails and disabling has nothing to do.
    common::Status set_hold_shortcut(std::uint32_t code, bool enable);
    // Releases every shortcut of the program.
    common::Status release_all();

private:
    // Opens the grab on first use; mutex_ held.
    common::Result<input::x11::KeyGrab*> open_grab() QD_REQUIRES(mutex_);

    Handler handler_;
    App* app_ = nullptr;
    common::Mutex mutex_;  // one registration change at a time
    std::unique_ptr<input::x11::KeyGrab> grab_ QD_GUARDED_BY(mutex_);
};

std::unique_ptr<Plugin> global_shortcut(GlobalShortcut::Handler on_shortcut);

}  // namespace shell::plugins
