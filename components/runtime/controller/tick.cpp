// The session's heartbeat, called by the page every 50 ms: the talk key's
// presses, every waiting worker message (stale ones dropped by book,
// narration session, turn or generation), the narration progress, the tail
// and the stall report, the talk key re-armed, and the state last. An error
// ends the tick; what was queued stays for the next one.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

#include <type_traits>
#include <utility>
#include <variant>

#include "answer/intent.h"
#include "audio/lanes.h"
#include "session/machine/effect.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "input/hotkey.h"
#include "llm/client.h"
#include "runtime/controller/last_transcript.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/spoken_commands.h"
#include "studytext/text_cuts.h"
#include "runtime/controller/ui_texts.h"
#include "stt/clean_transcript.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;
using session::machine::ErrorKind;

constexpr std::string_view kNoClearQuestion =
    "I couldn't hear a clear question. Narration is paused; hold the talk key and try again.";
constexpr std::string_view kTranscriptionFailed = "Microphone transcription could not start: {}";
constexpr std::string_view kNoChapterBoundary =
    "No chapter boundary was detected. Use Contents or Quiz me to choose a range.";
constexpr std::string_view kNextChapterCommand = "next chapter";
constexpr std::string_view kKnowledgeCheckOffer =
    "Would you like a quick five question check before moving on? Hold to say yes, or say no to skip ahead.";

// Replies that mean "I know this chapter already": the tutor offers a check.
constexpr std::string_view kKnowsChapter[] = {"i know the chapter", "i know this chapter",
                                              "i already know this chapter"};

template <class S>
bool in(const session::machine::State& state) {
    return std::holds_alternative<S>(state);
}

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

common::Result<std::vector<UiEvent>> StudyRuntime::tick() {
    while (std::optional<input::macos::KeyChange> key = talk_key_->try_recv_change()) {
        const bool pressed = key->event == input::macos::HotkeyEvent::Pressed;
        if (!quiz_input_) {
            // A key held past the duck delay is a question, not a tap, even
            // when this tick takes its release ahead of the delay's timer (a
            // busy machine ticks late): the delay has passed first.
            if (!pressed && in<states::Ducked>(machine_.state) && key->held >= session::machine::kDuckDelay)
                QD_TRY(dispatch(events::DuckElapsed{machine_.turn}));
            QD_TRY(pressed ? dispatch(events::TalkPressed{}) : dispatch(events::TalkReleased{}));
        } else if (pressed) {
            quiz_hold_down();
        } else if (quiz_hold_turn_) {
            quiz_transcript_turn_ = std::exchange(quiz_hold_turn_, std::nullopt);
            microphone_->close_gate();
        }
    }

    while (std::optional<WorkerMsg> message = worker_receiver_.try_recv()) QD_TRY(handle_worker_message(std::move(*message)));
    // What the tutor's model list said of the chosen model, told once.
    if (std::optional<std::string> notice = tutor_->take_model_notice())
        ui_events_.push_back(UiEvent::Notice{std::move(*notice)});

    QD_TRY_ASSIGN(const bool stalled, note_progress(narration_->collect_progress()));
    QD_TRY(tail_step());
    if (stalled) QD_TRY(report_stall());

    rearm_talk_key();
    ui_events_.push_back(UiEvent::State{session::machine::to_string(machine_.state)});
    return std::exchange(ui_events_, {});
}

common::Status StudyRuntime::handle_worker_message(WorkerMsg message) {
    const auto from_this_book = [this](std::int64_t book) { return active_book_ == book; };
    const auto of_this_session = [this](std::uint64_t session) { return narration_->session() == session; };
    const auto answering_turn = [this](std::uint64_t turn) {
        return machine_.turn == turn && in<states::Answering>(machine_.state);
    };

    return std::visit(
        [&](auto&& m) -> common::Status {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, worker_msgs::Event>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session)) return common::ok();
                std::uint64_t turn = 0;
                if (is_answer_end(m.event, turn)) job_flags_->remove(turn);
                return dispatch(std::move(m.event));
            } else if constexpr (std::is_same_v<M, worker_msgs::PagePrepared>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session)) return common::ok();
                reading_position_ = ReadingPosition{m.page, m.sentence_index};
                return dispatch(events::Prepared{});
            } else if constexpr (std::is_same_v<M, worker_msgs::AnswerNote>) {
                if (from_this_book(m.book_id) && of_this_session(m.session) && answering_turn(m.turn))
                    ui_events_.push_back(UiEvent::SaveSpokenNote{std::move(m.text)});
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::Ui>) {
                if (from_this_book(m.book_id)) ui_events_.push_back(std::move(m.event));
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::UiAlways>) {
                ui_events_.push_back(std::move(m.event));
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::PageFailed>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session)) return common::ok();
                page_preparing_ = false;
                ui_events_.push_back(progress_event(kProgressCleared));
                if (!m.error) return common::ok();
                return skip_failed_page(m.page, *m.error);
            } else if constexpr (std::is_same_v<M, worker_msgs::AnswerText>) {
                if (!from_this_book(m.book_id) || !of_this_session(m.session) || !answering_turn(m.turn))
                    return common::ok();
                if (!answer_text_.empty()) answer_text_ += ' ';
                answer_text_ += m.text;
                ui_events_.push_back(UiEvent::AnswerChunk{std::move(m.text)});
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::CueFinished>) {
                if (!of_this_session(m.session) || m.generation != generation_ || !cue_playing_) return common::ok();
                cue_playing_ = false;
                // After an offer the session is paused and narration waits for the resume.
                if (in<states::Narrating>(machine_.state)) mixer_->pause_narration(false);
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::TranscriptPartial>) {
                const auto& state = machine_.state;
                if (m.turn == machine_.turn && (in<states::Ducked>(state) || in<states::Listening>(state)))
                    ui_events_.push_back(UiEvent::TranscriptPartial{m.turn, std::move(m.text)});
                return common::ok();
            } else if constexpr (std::is_same_v<M, worker_msgs::TranscriptFinal>) {
                return on_final_transcript(std::move(m.text), m.turn);
            } else {
                static_assert(std::is_same_v<M, worker_msgs::TranscriptionFailed>);
                return on_transcription_failed(std::move(m.error), m.turn);
            }
        },
        std::move(message));
}

common::Status StudyRuntime::on_final_transcript(std::string text, std::uint64_t turn) {
    if (quiz_input_ && quiz_transcript_turn_ == turn) {
        quiz_transcript_turn_.reset();
        mixer_->unduck();
        ui_events_.push_back(UiEvent::QuizTranscript{stt::clean_transcript(text)});
        return common::ok();
    }
    if (turn != machine_.turn || !in<states::Answering>(machine_.state)) return common::ok();

    std::string cleaned = stt::clean_transcript(text);
    const std::string lower = common::full_lower(cleaned);
    const std::string_view reply = edge_trim(lower);

    if (knowledge_check_offered_) {
        knowledge_check_offered_ = false;
        if (is_affirmation_reply(reply)) return knowledge_check();
        if (is_decline_reply(reply) || reply == "skip" || reply == "skip it") {
            QD_TRY(dispatch(events::Pause{}));
            ui_events_.push_back(UiEvent::NavCommand{std::string(kNextChapterCommand)});
            return common::ok();
        }
    }
    for (std::string_view phrase : kKnowsChapter) {
        if (reply != phrase) continue;
        QD_TRY(dispatch(events::Pause{}));
        // Pausing flushed the answer lane; the offer must not be queued
        // before that flush is carried out, or it is dropped unheard.
        mixer_->wait_for_flush(audio::kAnswerLane);
        knowledge_check_offered_ = true;
        return speak_tutor_cue(std::string(kKnowledgeCheckOffer));
    }

    LAST_TRANSCRIPT.store(turn, cleaned);
    ui_events_.push_back(UiEvent::TranscriptFinal{turn, cleaned});
    if (common::trim_unicode_whitespace(cleaned).empty()) {
        ui_events_.push_back(UiEvent::Notice{std::string(kNoClearQuestion)});
        return dispatch(events::AnswerAborted{turn});
    }
    if (is_nav_command(cleaned)) {
        ui_events_.push_back(UiEvent::NavCommand{cleaned});
        // The page moves; the machine ends the turn without an answer.
        return dispatch(events::Transcript{{"", answer::Intent::Other}, turn});
    }
    const answer::Intent intent = answer::intent(cleaned);
    return dispatch(events::Transcript{{std::move(cleaned), intent}, turn});
}

common::Status StudyRuntime::knowledge_check() {
    if (!active_book_ || !machine_.position) return common::ok();
    const std::int64_t script_page = machine_.position->script_page_id;
    std::optional<std::int64_t> page;
    std::vector<common::OutlineSection> sections;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(std::vector<store::PageRecord> pages, library_->store.pages(*active_book_));
        for (const store::PageRecord& p : pages)
            if (p.id == script_page) page = p.ordinal;
        QD_TRY_ASSIGN(sections, library_->store.sections(*active_book_));
    }
    std::optional<common::OutlineSection> chapter;
    if (page) chapter = innermost_chapter(sections, *page);
    if (!chapter) {
        mixer_->pause_narration(false);
        ui_events_.push_back(UiEvent::Notice{std::string(kNoChapterBoundary)});
        return common::ok();
    }
    const auto start = static_cast<std::int64_t>(chapter->start_page);
    std::optional<std::int64_t> next_page;
    if (auto next = next_chapter_after(sections, start)) next_page = static_cast<std::int64_t>(next->start_page);

    QD_TRY(dispatch(events::Pause{}));
    ui_events_.push_back(
        UiEvent::KnowledgeCheck{*active_book_, start, static_cast<std::int64_t>(chapter->end_page), next_page});
    return common::ok();
}

common::Status StudyRuntime::on_transcription_failed(std::string error, std::uint64_t turn) {
    if (quiz_input_ && (quiz_transcript_turn_ == turn || quiz_hold_turn_ == turn)) {
        quiz_transcript_turn_.reset();
        quiz_hold_turn_.reset();
        microphone_->close_gate();
        mixer_->unduck();
        ui_events_.push_back(UiEvent::QuizInputError{fmt::format(kTranscriptionFailed, error)});
        return common::ok();
    }
    if (turn != machine_.turn) return common::ok();
    ui_events_.push_back(UiEvent::Error{fmt::format(kTranscriptionFailed, error)});
    return dispatch(events::Failed{ErrorKind::ModelMissing});
}

}  // namespace runtime::controller
