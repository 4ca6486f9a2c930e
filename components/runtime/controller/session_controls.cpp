// The learner's direct controls of a running session: the talk key from the
// window, pause and resume, and the one-way shutdown.
#include "runtime/controller/study_runtime.h"

#include <variant>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "input/hotkey.h"

namespace runtime::controller {

namespace events = session::machine::events;

common::Status StudyRuntime::hold_down() { return dispatch(events::TalkPressed{}); }

common::Status StudyRuntime::hold_up() { return dispatch(events::TalkReleased{}); }

common::Status StudyRuntime::pause() {
    cancel_and_replace(narration_cancel_);
    answer_cancel_->store(true);
    mixer_->flush(audio::kAnswerLane);
    job_flags_->cancel_all();
    // Audio a job queued between the first flush and its flag being set.
    mixer_->flush(audio::kAnswerLane);
    mixer_->pause_narration(true);
    // The reading position becomes the sentence actually being heard.
    QD_TRY(note_progress(narration_->collect_progress()));
    return dispatch(events::Pause{});
}

common::Status StudyRuntime::resume() {
    knowledge_check_offered_ = false;
    if (reopen_on_resume_) {
        reopen_on_resume_ = false;
        if (active_book_) {
            position_moved_ = true;
            return open_book_range(*active_book_, page_range_);
        }
    }
    return dispatch(events::Resume{});
}

common::Status StudyRuntime::toggle_pause() {
    if (std::holds_alternative<session::machine::states::Paused>(machine_.state)) return resume();
    return pause();
}

void StudyRuntime::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    // A runtime whose opening failed part-way is shut down too, so every
    // part may still be missing here.
    if (narration_cancel_) narration_cancel_->store(true);
    if (answer_cancel_) answer_cancel_->store(true);
    if (narration_) narration_->new_session();
    if (talk_key_) talk_key_->set_armed(false);
    if (microphone_) microphone_->close_gate();
    if (recognition_running_) recognition_running_->store(false);
    if (job_flags_) {
        job_flags_->cancel_all();
        job_flags_->clear();
    }
    if (mixer_) {
        mixer_->set_master(0.0f);
        mixer_->pause_narration(true);
        mixer_->set_expecting(audio::kNarrationLane, false);
        mixer_->set_expecting(audio::kAnswerLane, false);
        mixer_->flush(audio::kNarrationLane);
        mixer_->flush(audio::kAnswerLane);
        mixer_->flush(audio::kCueLane);
        mixer_->unduck();
    }
    if (narration_) narration_->clear_pending();
    worker_threads_.join_all();
}

}  // namespace runtime::controller
