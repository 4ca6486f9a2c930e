// Event dispatch: the preparation that cancelling events get before the
// state machine sees them, the machine's step, re-arming the talk key, and
// the effects in order. The talk key is armed here too, and changed as the
// settings screen changes it: the key capture and the rebinding.
#include "runtime/controller/study_runtime.h"

#include <string>
#include <type_traits>
#include <variant>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "input/hold_shortcut.h"
#include "input/hotkey.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;

constexpr std::string_view kChooseOneKey = "Choose one key for the hold shortcut.";

// Events that start something new and so cancel what is in flight.
bool is_cancelling(const session::machine::Event& event) {
    return std::holds_alternative<events::OpenBook>(event) || std::holds_alternative<events::ModeChosen>(event) ||
           std::holds_alternative<events::TalkPressed>(event) || std::holds_alternative<events::Pause>(event) ||
           std::holds_alternative<events::Failed>(event);
}

}  // namespace

void cancel_and_replace(CancelFlag& flag) {
    flag->store(true);
    flag = std::make_shared<std::atomic<bool>>(false);
}

bool StudyRuntime::talk_allowed() const { return machine_.talking_allowed(); }

bool StudyRuntime::platform_hotkey_armed() const {
    if (hotkey_capture_) return false;
    if (talk_turns_.quiz_input()) return true;
    const auto& state = machine_.state;
    return talk_allowed() || std::holds_alternative<states::Ducked>(state) ||
           std::holds_alternative<states::Listening>(state);
}

void StudyRuntime::inject_platform_hotkey(bool pressed) {
    talk_key_->inject(pressed ? input::macos::HotkeyEvent::Pressed : input::macos::HotkeyEvent::Released);
}

void StudyRuntime::rearm_talk_key() {
    talk_key_->set_armed(platform_hotkey_armed());
    talk_key_->set_turn(machine_.turn);
}

common::Status StudyRuntime::dispatch(session::machine::Event event) {
    if (is_cancelling(event)) {
        ++generation_;
        cue_playing_ = false;
    }
    // Silence everything before the machine ducks and listens, so the
    // learner's question is not spoken over.
    if (std::holds_alternative<events::TalkPressed>(event) && talk_allowed()) {
        QD_TRY(narration_feed_.note_progress(narration_->collect_progress()));
        cancel_and_replace(narration_cancel_);
        cancel_and_replace(answer_cancel_);
        job_flags_->cancel_all();
        mixer_->set_expecting(audio::kNarrationLane, false);
        mixer_->set_expecting(audio::kAnswerLane, false);
        mixer_->pause_narration(true);
        mixer_->flush(audio::kAnswerLane);
    }

    std::vector<session::machine::Effect> effects = machine_.handle(std::move(event));
    rearm_talk_key();

    for (session::machine::Effect& effect : effects) QD_TRY(execute(std::move(effect)));
    return common::ok();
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
    common::MutexLock lock(library_->mutex);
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
