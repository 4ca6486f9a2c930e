// Event dispatch: the preparation that cancelling events get before the
// state machine sees them, the machine's step, re-arming the talk key, and
// the effects in order.
#include "runtime/controller/study_runtime.h"

#include <type_traits>
#include <variant>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "input/hotkey.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;

// Events that start something new and so cancel what is in flight.
bool is_cancelling(const session::machine::Event& event) {
    return std::holds_alternative<events::OpenBook>(event) || std::holds_alternative<events::ModeChosen>(event) ||
           std::holds_alternative<events::TalkPressed>(event) || std::holds_alternative<events::Pause>(event) ||
           std::holds_alternative<events::Failed>(event);
}

}  // namespace

void StudyRuntime::cancel_and_replace(CancelFlag& flag) {
    flag->store(true);
    flag = std::make_shared<std::atomic<bool>>(false);
}

bool StudyRuntime::talk_allowed() const { return machine_.talking_allowed(); }

bool StudyRuntime::platform_hotkey_armed() const {
    if (hotkey_capture_) return false;
    if (quiz_input_) return true;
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
        QD_TRY(note_progress(narration_->collect_progress()));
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

}  // namespace runtime::controller
