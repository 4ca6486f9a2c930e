// The session's heartbeat, called by the page every 50 ms: the talk key's
// presses, every waiting worker message (stale ones dropped by book,
// narration session, turn or generation), the narration progress, the tail
// and the stall report, the talk key re-armed, and the state last. An error
// ends the tick; what was queued stays for the next one.
#include "runtime/controller/study_runtime.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "input/hotkey.h"
#include "llm/client.h"
#include "runtime/controller/ui_texts.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;

template <class S>
bool in(const session::machine::State& state) {
    return std::holds_alternative<S>(state);
}

// `turn` is written only when the result is true; for other events the caller's value stays as it
// was.
bool is_answer_end(const session::machine::Event& event, std::uint64_t& turn) {
    if (const auto* spoken = std::get_if<events::AnswerSpoken>(&event)) {
        turn = spoken->turn;
        return true;
    }
    if (const auto* aborted = std::get_if<events::AnswerAborted>(&event)) {
        turn = aborted->turn;
        return true;
    }
    return false;
}

}  // namespace

// Key changes are drained before worker messages, so the staleness checks compare each message
// with the turn and state the presses left behind. Both loops run until their source is empty, so
// one tick can carry out several presses and messages.
common::Result<std::vector<UiEvent>> StudyRuntime::tick() {
    while (std::optional<input::macos::KeyChange> key = talk_key_->try_recv_change()) QD_TRY(talk_turns_.key(*key));

    while (std::optional<WorkerMsg> message = worker_receiver_.try_recv()) QD_TRY(handle_worker_message(std::move(*message)));
    // What the tutor's model list said of the chosen model, told once.
    if (std::optional<std::string> notice = tutor_->take_model_notice())
        ui_events_.push_back(UiEvent::Notice{std::move(*notice)});

    // `stalled` is settled here, before the tail step runs, and reported after it; if the tail
    // step fails, the tick ends without the stall report.
    QD_TRY_ASSIGN(const bool stalled, narration_feed_.note_progress(narration_->collect_progress()));
    QD_TRY(narration_feed_.tail_step());
    if (stalled) QD_TRY(narration_feed_.report_stall());

    rearm_talk_key();
    ui_events_.push_back(UiEvent::State{session::machine::to_string(machine_.state)});
    // The exchange leaves an empty queue behind, so each event is handed over once. A tick that
    // failed earlier never gets here, and its queued events go out with the next tick that
    // succeeds.
    return std::exchange(ui_events_, {});
}

common::Status StudyRuntime::handle_worker_message(WorkerMsg message) {
    // These checks read the live session for each message, so a message handled earlier in the
    // same tick can make a later one stale.
    const auto from_this_book = [this](std::int64_t book_id) { return open_book_.is_open(book_id); };
    const auto of_this_session = [this](std::uint64_t session) { return narration_->session() == session; };
    // The turn number alone is not enough: once the machine has left Answering, a late piece is
    // turned away even if its turn still matches.
    const auto answering_turn = [this](std::uint64_t turn) {
        return machine_.turn == turn && in<states::Answering>(machine_.state);
    };

    // One branch runs for each message type, chosen at compile time. A stale message returns ok,
    // not an error, because an error would end the tick and hold up the messages behind it.
    return std::visit(
        [&](auto&& m) -> common::Status {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, worker_msgs::Event>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session)) return common::ok();
                // The turn is read out of the event before the event is moved into dispatch. The
                // finished answer's job flag is removed first, and a stale report returns above
                // without touching the flags.
                std::uint64_t turn = 0;
                if (is_answer_end(m.event, turn)) job_flags_->remove(turn);
                return dispatch(std::move(m.event));
            } else if constexpr (std::is_same_v<M, worker_msgs::PagePrepared>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session)) return common::ok();
                // The position moves before Prepared is dispatched, so whatever that event sets
                // off finds the prepared page and sentence.
                open_book_.move_to(ReadingPosition{m.page, m.sentence_index});
                return dispatch(events::Prepared{});
            } else if constexpr (std::is_same_v<M, worker_msgs::AnswerNote>) {
                if (from_this_book(m.book_id) && of_this_session(m.session) && answering_turn(m.turn))
                    ui_events_.push_back(UiEvent::SaveSpokenNote{std::move(m.text)});
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::Ui>) {
                // Only the book is compared here, so an event from an earlier narration session of
                // the same book still reaches the page.
                if (from_this_book(m.book_id)) ui_events_.push_back(std::move(m.event));
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::UiAlways>) {
                ui_events_.push_back(std::move(m.event));
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::PageFailed>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session)) return common::ok();
                return narration_feed_.page_failed(m.page, m.error);
            } else if constexpr (std::is_same_v<M, worker_msgs::AnswerText>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session) || !answering_turn(m.turn))
                    return common::ok();
                // The text is added to the turn's answer before the next line moves it into the
                // event; the other way round, the later prompt could miss this piece.
                talk_turns_.add_answer_text(m.text);
                ui_events_.push_back(UiEvent::AnswerChunk{std::move(m.text)});
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::CueFinished>) {
                // With cues of generation 4 and then 5, the report of 4 is dropped and narration
                // stays held until the report of 5. A second report of the same cue finds
                // cue_playing_ already false and does nothing.
                if (!of_this_session(m.session) || m.generation != generation_ || !cue_playing_) return common::ok();
                cue_playing_ = false;
                // After an offer the session is paused and narration waits for the resume.
                if (in<states::Narrating>(machine_.state)) mixer_->pause_narration(false);
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::TranscriptPartial>) {
                const auto& state = machine_.state;
                // Interim text counts only while the question is being held; once the machine has
                // left these two states, a late partial of the same turn is dropped.
                if (m.turn == machine_.turn && (in<states::Ducked>(state) || in<states::Listening>(state)))
                    ui_events_.push_back(UiEvent::TranscriptPartial{m.turn, std::move(m.text)});
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::TranscriptFinal>) {
                // The turn is passed on without a check against machine_.turn, because spoken quiz
                // answers take their turns from a separate counter in TalkTurns.
                return talk_turns_.on_final_transcript(std::move(m.text), m.turn);
            } else {
                // A message type added to the variant without a branch above stops the build here
                // instead of being handled as a failed transcription.
                static_assert(std::is_same_v<M, worker_msgs::TranscriptionFailed>);
                return talk_turns_.on_transcription_failed(std::move(m.error), m.turn);
            }
        },
        std::move(message));
}

}  // namespace runtime::controller
