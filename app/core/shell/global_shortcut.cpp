/*
 * Keeps one key grab for the global shortcut: the first enabling call opens it, and later calls
 * reuse it through grab_. Registration, release and exit take mutex_ before touching it. Key
 * events go from the grab's callback to the handler, with the App that on_build stored.
 */
#include "shell/global_shortcut.h"

#include <fmt/format.h>

#include "common/mutex.h"
#include "input/hold_shortcut.h"

namespace shell::plugins {

std::optional<int> GlobalShortcut::on_build(App& app) {
    app_ = &app;
    return std::nullopt;
}

void GlobalShortcut::on_exit(App&) {
    common::MutexLock lock(mutex_);
    if (grab_) (void)grab_->unregister_all();
}

common::Result<input::x11::KeyGrab*> GlobalShortcut::open_grab() {
    if (grab_) return grab_.get();
    QD_TRY_ASSIGN(grab_, input::x11::KeyGrab::open([this](const std::string& shortcut, bool pressed) {
        // Runs without taking mutex_, so an event does not wait for a registration change; one
        // arriving before on_build is dropped.
        if (handler_ && app_) handler_(*app_, shortcut, pressed);
    }));
    return grab_.get();
}

common::Status GlobalShortcut::set_hold_shortcut(std::uint32_t code, bool enable) {
    common::MutexLock lock(mutex_);
    if (!grab_ && !enable) return common::ok();  // nothing was ever registered
    if (!grab_) {
        // A code that has no key name fails here, before a grab is opened.
        QD_TRY(input::hold_key_name(code));
        auto grab = open_grab();
        if (!grab) return common::fail(fmt::format("Could not register the Mac global shortcut: {}", grab.error().display()));
    }
    return input::set_global_hold_shortcut(*grab_, code, enable);
}

common::Status GlobalShortcut::release_all() {
    common::MutexLock lock(mutex_);
    if (!grab_) return common::ok();
    return input::release_global_hold_shortcut(*grab_);
}

std::unique_ptr<Plugin> global_shortcut(GlobalShortcut::Handler on_shortcut) {
    return std::make_unique<GlobalShortcut>(std::move(on_shortcut));
}

}  // namespace shell::plugins
