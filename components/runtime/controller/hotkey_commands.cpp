// The push-to-talk shortcut: when the talk key is armed, the settings
// screen's key capture and rebinding, and the global shortcut's key events.
#include "runtime/controller/study_runtime.h"

#include <string>
#include <variant>

#include "input/hold_shortcut.h"
#include "input/hotkey.h"

namespace runtime::controller {

namespace {

namespace states = session::machine::states;

constexpr std::string_view kChooseOneKey = "Choose one key for the hold shortcut.";

}  // namespace

bool StudyRuntime::platform_hotkey_armed() const {
    if (hotkey_capture_) return false;
    if (quiz_input_) return true;
    const auto& state = machine_.state;
    return talk_allowed() || std::holds_alternative<states::Ducked>(state) ||
           std::holds_alternative<states::Listening>(state);
}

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

void StudyRuntime::inject_platform_hotkey(bool pressed) {
    talk_key_->inject(pressed ? input::macos::HotkeyEvent::Pressed : input::macos::HotkeyEvent::Released);
}

}  // namespace runtime::controller
