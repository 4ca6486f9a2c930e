/*
 * Turns a key code into a shortcut name, then registers or releases that name on the KeyGrab the
 * caller passes in. Nothing is remembered here: the grab itself is asked what is registered, so
 * arming a key that is already held changes nothing.
 */
#include "input/hold_shortcut.h"

#include <fmt/format.h>

namespace input {

// Codes are compared as numbers, not characters: 'K' (75) gives "KeyK", but 'a' (97) fails and 'p'
// (112) gives "F1".
common::Result<std::string> hold_key_name(uint32_t code) {
    if (code == 32) return std::string("Space");
    if (code >= 48 && code <= 57) return fmt::format("Digit{}", code - 48);
    // Without the cast the number would be printed instead of the letter.
    if (code >= 65 && code <= 90) return fmt::format("Key{}", static_cast<char>(code));
    if (code >= 112 && code <= 131) return fmt::format("F{}", code - 111);
    return common::fail("On Mac, choose a single Space, letter, number, or F1–F20 key for the global hold shortcut.");
}

common::Status set_global_hold_shortcut(x11::KeyGrab& grab, uint32_t code, bool armed) {
    auto name = hold_key_name(code);
    if (!armed) {
        // The name's error is dropped here, since a key that cannot be named cannot have been
        // registered.
        if (!name || !grab.is_registered(*name)) return common::ok();
        if (auto released = grab.unregister_shortcut(*name); !released)
            return common::fail(fmt::format("Could not release the Mac global shortcut: {}", released.error().display()));
        return common::ok();
    }
    if (!name) return std::unexpected(name.error());
    if (grab.is_registered(*name)) return common::ok();
    // Releasing comes before registering, so if the new key is refused the earlier one is already
    // gone.
    if (auto reset = grab.unregister_all(); !reset)
        return common::fail(fmt::format("Could not reset the Mac global shortcut: {}", reset.error().display()));
    if (auto registered = grab.register_shortcut(*name); !registered)
        return common::fail(fmt::format("Could not register the Mac global shortcut: {}", registered.error().display()));
    return common::ok();
}

common::Status release_global_hold_shortcut(x11::KeyGrab& grab) {
    if (auto released = grab.unregister_all(); !released)
        return common::fail(fmt::format("Could not release the Mac global shortcut: {}", released.error().display()));
    return common::ok();
}

}  // namespace input
