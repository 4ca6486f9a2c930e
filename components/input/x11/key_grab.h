// input::x11::KeyGrab: the desktop's global shortcuts on X11. Each
// registered shortcut is one bare key (no modifier; Caps Lock and Num Lock
// are ignored) grabbed on the root window, so its presses and releases reach
// this program whichever window has the focus. Auto-repeat is made
// detectable, so holding the key gives one release at the end, and repeated
// presses only.
//
// Thread safety: every method may be called from any thread. The handler
// runs on the grab's own event thread ("hotkey-x11") with no lock of the
// grab held, so it may call back into the grab. Destroying the grab waits
// for a running handler: do not destroy it while holding a lock the handler
// takes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace input::x11 {

// The shortcut's name and whether the key went down (true) or up.
using ShortcutHandler = std::function<void(const std::string& name, bool pressed)>;

class KeyGrab {
public:
    // Connects to the display named by DISPLAY and starts the event thread.
    // Like every X client, the process ends when the X server goes away.
    static common::Result<std::unique_ptr<KeyGrab>> open(ShortcutHandler handler);
    ~KeyGrab();
    KeyGrab(const KeyGrab&) = delete;
    KeyGrab& operator=(const KeyGrab&) = delete;

    // Names: "Space", "Digit0".."Digit9", "KeyA".."KeyZ", "F1".."F20".
    // Fails when the key is unknown, missing from the keyboard, or already
    // grabbed by another program.
    common::Status register_shortcut(std::string_view name);
    common::Status unregister_shortcut(std::string_view name);
    common::Status unregister_all();
    bool is_registered(std::string_view name) const;

private:
    struct State;
    explicit KeyGrab(std::unique_ptr<State> state);
    void run();

    std::unique_ptr<State> state_;
};

}  // namespace input::x11
