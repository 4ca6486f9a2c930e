// A short sentence of the tutor's own between parts of a lesson (the
// knowledge-check offer, the exercise offer, a finished chapter), said in the
// answer voice while narration holds its place. Only the latest cue, with
// nothing cancelled after it, lets narration go on: the tick compares its
// report's generation.
#include "runtime/controller/study_runtime.h"

#include "audio/mixer.h"
#include "runtime/controller/workers.h"

namespace runtime::controller {

common::Status StudyRuntime::speak_tutor_cue(std::string text) {
    // Narration work, and an earlier cue, hold the old flag and stop.
    cancel_and_replace(narration_cancel_);
    CancelFlag cue_cancel = narration_cancel_;
    mixer_->pause_narration(true);
    cue_playing_ = true;
    const std::uint64_t generation = ++generation_;
    ui_events_.push_back(UiEvent::Notice{text});

    CueJob job{
        .book_id = active_book_,
        .worker = worker_sender_,
        .text = std::move(text),
        .live = answerer_,
        .cancel = std::move(cue_cancel),
        .turn = machine_.turn,
        .session = narration_->session(),
        .generation = generation,
    };
    return worker_threads_.start([job = std::move(job)]() mutable { run_cue_worker(std::move(job)); });
}

}  // namespace runtime::controller
