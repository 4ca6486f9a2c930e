// The effect executor: each effect the state machine returns goes to the
// part of the session that owns it (the open book, the talk turns, the
// narration feed) or becomes actions on the mixer and the microphone gate,
// the interface event queue, and short workers that report through the
// worker channel. It never waits for a worker.
#include "runtime/controller/study_runtime.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "runtime/controller/ui_texts.h"
#include "runtime/controller/workers.h"
#include "live/live.h"
#include "session/messages.h"

namespace runtime::controller {

namespace {

namespace effects = session::machine::effects;
namespace states = session::machine::states;

// What the learner reads when the session stops on a failure.
std::string_view stopped_words(session::machine::ErrorKind kind) {
    using session::machine::ErrorKind;
    // With no default case, a compiler that warns about unhandled enumerators can point out a
    // newly added kind. PreparationFailed breaks out to the return below the switch, which also
    // serves as the fallback for a value outside the enum.
    switch (kind) {
        case ErrorKind::ImportFailed: return "The study stopped because the book couldn't be analysed.";
        case ErrorKind::ModelMissing: return "The study stopped because listening couldn't start.";
        case ErrorKind::PreparationFailed: break;
    }
    return "The study stopped because a page couldn't be prepared.";
}

}  // namespace

// Takes the effect by value and hands it to the visitor as an rvalue, so a branch may move data
// out of it. The branches are resolved at compile time, one for each effect type. A failed status
// goes back to dispatch, which then leaves the remaining effects of that event unexecuted.
common::Status StudyRuntime::execute(session::machine::Effect effect) {
    return std::visit(
        [this](auto&& e) -> common::Status {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, effects::OpenBook>) {
                return open_book_.open_effect(e.book_id);
            } else if constexpr (std::is_same_v<E, effects::Analyse>) {
                return open_book_.analyse();
            } else if constexpr (std::is_same_v<E, effects::AskMode>) {
                return open_book_.ask_style();
            } else if constexpr (std::is_same_v<E, effects::SetMode>) {
                return open_book_.set_style(e.mode);
            } else if constexpr (std::is_same_v<E, effects::Generate>) {
                return open_book_.generate();
            } else if constexpr (std::is_same_v<E, effects::PauseBackground>) {
                return pause_background();
            } else if constexpr (std::is_same_v<E, effects::ResumeBackground>) {
                return narration_feed_.resume_background();
            } else if constexpr (std::is_same_v<E, effects::StartNarration>) {
                (void)open_book_.take_requeue_on_resume();
                // The requeue mark is taken first and its value dropped, because the resume target
                // is queued here in any case. Left set, it would make the next ResumeNarration
                // queue the target a second time.
                return open_book_.queue_resume_target();
            } else if constexpr (std::is_same_v<E, effects::StopNarration>) {
                return stop_narration();
            } else if constexpr (std::is_same_v<E, effects::ResumeNarration>) {
                return resume_narration();
            } else if constexpr (std::is_same_v<E, effects::Duck>) {
                // The effect carries no turn of its own, so the machine's current one is used.
                // dispatch runs effects only after the machine has stepped, so this is already the
                // turn that the event led to.
                mixer_->duck(machine_.turn);
                return common::ok();
            } else if constexpr (std::is_same_v<E, effects::Unduck>) {
                mixer_->unduck();
                return common::ok();
            } else if constexpr (std::is_same_v<E, effects::StartListening>) {
                return start_listening(e.turn);
            } else if constexpr (std::is_same_v<E, effects::CancelListening>) {
                microphone_->close_gate();
                return common::ok();
            } else if constexpr (std::is_same_v<E, effects::FinishListening>) {
                return finish_listening(e.turn);
            } else if constexpr (std::is_same_v<E, effects::StartDuckTimer>) {
                // Both timers share start_timer. The last argument tells them apart: true for the
                // duck timer, false for the settle timer.
                return start_timer(e.turn, e.duration, true);
            } else if constexpr (std::is_same_v<E, effects::AckTone>) {
                return ack_tone();
            } else if constexpr (std::is_same_v<E, effects::Answer>) {
                // The utterance is moved out, which is fine because the effect is used up by this
                // call.
                return talk_turns_.start_answer(std::move(e.utterance), e.turn, e.position);
            } else if constexpr (std::is_same_v<E, effects::CancelAnswer>) {
                return cancel_answer(e.turn);
            } else if constexpr (std::is_same_v<E, effects::StopAll>) {
                return stop_all();
            } else if constexpr (std::is_same_v<E, effects::Orient>) {
                return open_book_.orient(e.turn, e.kind);
            } else if constexpr (std::is_same_v<E, effects::StartSettleTimer>) {
                return start_timer(e.turn, e.duration, false);
            } else if constexpr (std::is_same_v<E, effects::SavePosition>) {
                return open_book_.save_position(e.position);
            } else {
                // The last branch takes ShowError alone. An effect type added to the variant
                // without its own branch lands here and stops the build instead of being shown as
                // an error.
                static_assert(std::is_same_v<E, effects::ShowError>);
                return show_error(e.kind);
            }
        },
        std::move(effect));
}

common::Status StudyRuntime::pause_background() {
    narration_->set_background_paused(true);
    ui_events_.push_back(progress_event(kProgressPaused));
    return common::ok();
}

common::Status StudyRuntime::stop_narration() {
    mixer_->pause_narration(true);
    answer_cancel_->store(true);
    mixer_->flush(audio::kAnswerLane);
    // Work that shares the old flag sees true and ends, while the member now points to a fresh
    // false flag, so narration started later is not cancelled along with it.
    cancel_and_replace(narration_cancel_);
    job_flags_->cancel_all();
    mixer_->flush(audio::kAnswerLane);
    return common::ok();
}

// Unpauses the lane, then decides whether anything must be queued. A remaining tail or a page
// still in preparation means more narration is on its way, so nothing is added.
common::Status StudyRuntime::resume_narration() {
    mixer_->pause_narration(false);
    const bool requeue = open_book_.take_requeue_on_resume();
    const std::uint64_t queued = mixer_->queued(audio::kNarrationLane);
    // Held narration simply continues.
    if (narration_->has_tail() || narration_feed_.page_preparing()) return common::ok();
    // Reached only with no tail and no page in preparation. A queued count of 0 leaves nothing to
    // play, so the resume target is queued. A count of 3 plays on as it is, unless a requeue was
    // asked for.
    if (queued == 0 || requeue) return open_book_.queue_resume_target();
    return common::ok();
}

common::Status StudyRuntime::start_listening(std::uint64_t turn) {
    microphone_->open_gate(turn);
    // The worker gets its own shared reference, so the client stays alive until the warm-up ends,
    // whatever happens to the member meanwhile.
    std::shared_ptr<const llm::Client> tutor = tutor_;
    // The lambda is mutable because a const capture could not be moved from; std::move would
    // silently copy it.
    return worker_threads_.start([tutor = std::move(tutor)]() mutable { run_tutor_warm_up(std::move(tutor)); });
}

common::Status StudyRuntime::finish_listening(std::uint64_t turn) {
    microphone_->close_gate();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // Registered under the turn before the worker starts, so that cancel_answer for this turn, or
    // a cancel_all, can reach the filler from its first moment. The registry and the job share the
    // one flag.
    job_flags_->put(turn, flag);
    // Nobody waits for the filler: it ends on its flag or once spoken.
    FillerJob job{std::move(flag), answerer_, turn};
    return worker_threads_.start([job = std::move(job)]() mutable { run_thinking_filler(std::move(job)); });
}

// Starts a worker that waits out the duration and returns at once. Without an open book it fails
// before any thread is started.
common::Status StudyRuntime::start_timer(std::uint64_t turn, std::chrono::nanoseconds duration, bool duck) {
    common::Sender<WorkerMsg> sender = worker_sender_;
    const std::optional<std::int64_t>& book_id = open_book_.book_id();
    if (!book_id) return common::fail(std::string(session::kNoActiveBook));
    // The turn, book id and narration session are copied as they stand now, so the worker reads no
    // session state from its own thread and its report still refers to the moment the timer began.
    TimerJob job{std::move(sender), duration, turn, *book_id, narration_->session(), duck};
    return worker_threads_.start([job = std::move(job)]() mutable { run_timer_worker(std::move(job)); });
}

common::Status StudyRuntime::ack_tone() {
    const std::vector<float> tone = mixer_->ack_tone();
    // The tone comes from the mixer and is played at the mixer's own sample rate, so the two
    // agree. It goes to the cue lane, which the flushes of the answer lane in this file do not
    // touch.
    QD_TRY(mixer_->play(audio::kCueLane, machine_.turn, true, tone, mixer_->sample_rate()));
    return common::ok();
}

common::Status StudyRuntime::cancel_answer(std::uint64_t turn) {
    // Cancelled before the flush, so that the turn's job is told to stop before its queued audio
    // is dropped. In the other order it could queue more in between. Jobs and audio of other turns
    // are left alone, unlike in stop_all.
    job_flags_->cancel(turn);
    mixer_->flush_turn(audio::kAnswerLane, turn);
    // Audio queued after this flush must not be dropped by it.
    mixer_->wait_for_flush(audio::kAnswerLane);
    return common::ok();
}

// Cancels the jobs of every turn and empties the answer lane. Narration is neither paused nor
// cancelled here; that is the work of stop_narration.
common::Status StudyRuntime::stop_all() {
    job_flags_->cancel_all();
    mixer_->flush(audio::kAnswerLane);
    return common::ok();
}

common::Status StudyRuntime::show_error(session::machine::ErrorKind kind) {
    ui_events_.push_back(UiEvent::Error{std::string(stopped_words(kind))});
    return common::ok();
}

}  // namespace runtime::controller
