// The global hold shortcut: the talk key registered with the desktop so it
// works while another program has the focus. Key codes are the program's
// saved talk-key codes (32 Space, 48-57 digits, 65-90 letters, 112-131 F1-F20).
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "input/x11/key_grab.h"

namespace input {

// "Space", "Digit{}", "Key{}" or "F{}"; any other code fails.
common::Result<std::string> hold_key_name(uint32_t code);

// Armed: registers the key (keeping it when already registered, otherwise
// releasing every other shortcut first). Not armed: releases the key when
// it is registered; an unnamed code is then no error.
common::Status set_global_hold_shortcut(x11::KeyGrab& grab, uint32_t code, bool armed);

common::Status release_global_hold_shortcut(x11::KeyGrab& grab);

}  // namespace input
