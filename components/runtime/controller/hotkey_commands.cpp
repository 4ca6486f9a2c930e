// The push-to-talk shortcut as the settings screen changes it: the key
// capture and the rebinding.
#include "runtime/controller/study_runtime.h"

#include <string>

#include "input/hold_shortcut.h"
#include "input/hotkey.h"

namespace runtime::controller {

namespace {

constexpr std::string_view kChooseOneKey = "Choose one key for the hold shortcut.";

}  // namespace

common::Status StudyRuntime::rebind_hotkey(std::uint32_t key_code, std::uint32_t second_key_code) {
    // Only keys the global shortcut can name: the next opening would put any
    // other code back to the default key.
    if (second_key_code != 0 || !input::hold_key_name(key_code)) return common::fail(std::string(kChooseOneKey));
    talk_key_->set_armed(false);
    talk_key_->rebind();
    rearm_talk_key();
    hotkey_vk_ = key_code;
    hotkey_vk2_ = 0;
    std::lock_guard lock(library_->mutex);
    QD_TRY(library_->store.set_setting("hotkey_vk", std::to_string(key_code)));
    return library_->store.set_setting("hotkey_vk2", "0");
}

void StudyRuntime::set_hotkey_capture(bool capturing) {
    hotkey_capture_ = capturing;
    if (capturing)
        talk_key_->set_armed(false);
    else
        rearm_talk_key();
}

}  // namespace runtime::controller
