// The effect executor: each effect the state machine returns becomes actions
// on the mixer and the microphone gate, the library, the narration pipeline,
// the interface event queue, and short workers that report through the
// worker channel. It never waits for a worker.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "answer/prompts/mode.h"
#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "runtime/controller/slice_lookahead.h"
#include "runtime/controller/study_style_rules.h"
#include "runtime/controller/ui_texts.h"
#include "runtime/controller/workers.h"
#include "live/live.h"
#include "session/messages.h"
#include "tts/expressive/emotion.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

namespace effects = session::machine::effects;
namespace states = session::machine::states;
using answer::prompts::Mode;

// What the learner reads when the session stops on a failure.
std::string_view stopped_words(session::machine::ErrorKind kind) {
    using session::machine::ErrorKind;
    switch (kind) {
        case ErrorKind::ImportFailed: return "The study stopped because the book couldn't be analysed.";
        case ErrorKind::ModelMissing: return "The study stopped because listening couldn't start.";
        case ErrorKind::PreparationFailed: break;
    }
    return "The study stopped because a page couldn't be prepared.";
}

}  // namespace

common::Status StudyRuntime::execute(session::machine::Effect effect) {
    return std::visit(
        [this](auto&& e) -> common::Status {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, effects::OpenBook>) {
                return open_book_effect(e.book_id);
            } else if constexpr (std::is_same_v<E, effects::Analyse>) {
                return analyse();
            } else if constexpr (std::is_same_v<E, effects::AskMode>) {
                return ask_mode();
            } else if constexpr (std::is_same_v<E, effects::SetMode>) {
                return set_mode(e.mode);
            } else if constexpr (std::is_same_v<E, effects::Generate>) {
                return generate();
            } else if constexpr (std::is_same_v<E, effects::PauseBackground>) {
                narration_->set_background_paused(true);
                ui_events_.push_back(progress_event(kProgressPaused));
                return common::ok();
            } else if constexpr (std::is_same_v<E, effects::ResumeBackground>) {
                return resume_background();
            } else if constexpr (std::is_same_v<E, effects::StartNarration>) {
                requeue_on_resume_ = false;
                return queue_resume_target();
            } else if constexpr (std::is_same_v<E, effects::StopNarration>) {
                return stop_narration();
            } else if constexpr (std::is_same_v<E, effects::ResumeNarration>) {
                return resume_narration();
            } else if constexpr (std::is_same_v<E, effects::Duck>) {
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
                return start_timer(e.turn, e.duration, true);
            } else if constexpr (std::is_same_v<E, effects::AckTone>) {
                return ack_tone();
            } else if constexpr (std::is_same_v<E, effects::Answer>) {
                return start_answer(std::move(e.utterance), e.turn, e.position);
            } else if constexpr (std::is_same_v<E, effects::CancelAnswer>) {
                return cancel_answer(e.turn);
            } else if constexpr (std::is_same_v<E, effects::StopAll>) {
                return stop_all();
            } else if constexpr (std::is_same_v<E, effects::Orient>) {
                return orient(e.turn, e.kind);
            } else if constexpr (std::is_same_v<E, effects::StartSettleTimer>) {
                return start_timer(e.turn, e.duration, false);
            } else if constexpr (std::is_same_v<E, effects::SavePosition>) {
                return save_position(e.position);
            } else {
                static_assert(std::is_same_v<E, effects::ShowError>);
                ui_events_.push_back(UiEvent::Error{std::string(stopped_words(e.kind))});
                return common::ok();
            }
        },
        std::move(effect));
}

common::Status StudyRuntime::analyse() {
    if (!active_book_) return common::fail(std::string(session::kNoActiveBook));
    AnalysisJob job{worker_sender_,          library_database_path_, narration_, *active_book_,
                    narration_->session(), study_style_ != kNoStudyStyle};
    return worker_threads_.start([job = std::move(job)]() mutable { run_analysis_worker(std::move(job)); });
}

common::Status StudyRuntime::ask_mode() {
    if (!active_book_) return common::ok();
    std::string title;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library_->store.book(*active_book_));
        if (book) title = book->title;
    }
    ui_events_.push_back(UiEvent::ChooseMode{*active_book_, std::move(title)});
    return common::ok();
}

common::Status StudyRuntime::set_mode(std::uint8_t style) {
    if (!active_book_) return common::fail(std::string(session::kNoActiveBook));
    if (style >= answer::prompts::kModeCount) return common::fail(fmt::format("unknown study style {}", style));
    const Mode chosen = Mode::all(style);
    const Mode kept = kept_style(chosen);
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY(library_->store.set_mode(*active_book_, kept.id()));
    }
    study_style_ = static_cast<std::uint8_t>(kept.index());
    narration_->voice().set_emotion(style_emotion(chosen));
    answerer_->voice().set_emotion(style_emotion(chosen));
    return common::ok();
}

common::Status StudyRuntime::generate() {
    if (!active_book_) return common::fail(std::string(session::kNoActiveBook));
    if (study_style_ == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    const Mode style = Mode::all(study_style_);
    std::int64_t page = reading_position_ ? reading_position_->page : 1;

    // A book standing at its beginning starts where its first lesson does;
    // a failure here only leaves the page as it is.
    if (page <= 1) {
        auto lesson = [&]() -> std::optional<std::int64_t> {
            auto opened = store::Store::open_connection(library_database_path_);
            if (!opened) return std::nullopt;
            auto pages = opened->pages(*active_book_);
            auto sections = opened->sections(*active_book_);
            if (!pages || !sections) return std::nullopt;
            std::optional<std::int64_t> start;
            if (style == Mode::Story) start = narration::first_lesson_page(*pages);
            if (!start) start = narration::first_lesson_start(*pages, *sections);
            return start;
        }();
        if (lesson && page < *lesson) {
            reading_position_ = ReadingPosition{*lesson, 0};
            page = *lesson;
        }
    }

    PagePreparationJob job{
        .worker = worker_sender_,
        .library_path = library_database_path_,
        .narration = narration_,
        .book_id = *active_book_,
        .page = page,
        .session = narration_->session(),
        .start_sentence = reading_position_ ? static_cast<std::size_t>(reading_position_->sentence) : 0,
        .lookahead = preparation_lookahead(style, page, page_range_),
        .style = style,
        .range = page_range_,
    };
    return worker_threads_.start([job = std::move(job)]() mutable { run_page_preparation_worker(std::move(job)); });
}

common::Status StudyRuntime::resume_background() {
    narration_->set_background_paused(false);
    const auto& state = machine_.state;
    if (std::holds_alternative<states::Analysing>(state) || std::holds_alternative<states::Generating>(state))
        ui_events_.push_back(progress_event(kProgressBackground));
    if (!std::holds_alternative<states::Resuming>(state) || study_style_ == kNoStudyStyle || !active_book_)
        return common::ok();

    const Mode style = Mode::all(study_style_);
    const std::int64_t page = reading_position_ ? reading_position_->page : 1;
    LookaheadJob ahead;
    ahead.range = page_range_;
    ahead.library_path = library_database_path_;
    ahead.narration = narration_;
    ahead.book_id = *active_book_;
    ahead.session = narration_->session();
    ahead.style = style;
    UiEvent::Progress progress;
    if (!is_slice_style(style)) {
        const std::size_t count = pages_ahead(page, page_range_);
        if (count == 0) return common::ok();
        ahead.first_page = page + 1;
        ahead.count = count;
        progress = progress_next_pages_event(count);
    } else {
        std::optional<SliceAhead> next;
        {
            std::lock_guard lock(library_->mutex);
            QD_TRY_ASSIGN(next, slice_ahead(*narration_, library_->store, *active_book_, style == Mode::Story, page,
                                            page_range_));
        }
        if (!next) return common::ok();
        ahead.first_page = next->first_page;
        ahead.range = next->range;
        ahead.count = kSlicesAhead;
        progress = progress_event(kProgressNextLesson);
    }
    ui_events_.push_back(std::move(progress));
    ResumeLookaheadJob job{worker_sender_, std::move(ahead)};
    return worker_threads_.start([job = std::move(job)]() mutable { run_resume_lookahead_worker(std::move(job)); });
}

common::Status StudyRuntime::stop_narration() {
    mixer_->pause_narration(true);
    answer_cancel_->store(true);
    mixer_->flush(audio::kAnswerLane);
    cancel_and_replace(narration_cancel_);
    job_flags_->cancel_all();
    mixer_->flush(audio::kAnswerLane);
    return common::ok();
}

common::Status StudyRuntime::resume_narration() {
    mixer_->pause_narration(false);
    const bool requeue = std::exchange(requeue_on_resume_, false);
    const std::uint64_t queued = mixer_->queued(audio::kNarrationLane);
    // Held narration simply continues.
    if (narration_->has_tail() || page_preparing_) return common::ok();
    if (queued == 0 || requeue) return queue_resume_target();
    return common::ok();
}

common::Status StudyRuntime::start_listening(std::uint64_t turn) {
    microphone_->open_gate(turn);
    std::shared_ptr<const llm::Client> tutor = tutor_;
    return worker_threads_.start([tutor = std::move(tutor)]() mutable { run_tutor_warm_up(std::move(tutor)); });
}

common::Status StudyRuntime::finish_listening(std::uint64_t turn) {
    microphone_->close_gate();
    auto flag = std::make_shared<std::atomic<bool>>(false);
    job_flags_->put(turn, flag);
    // Nobody waits for the filler: it ends on its flag or once spoken.
    FillerJob job{std::move(flag), answerer_, turn};
    return worker_threads_.start([job = std::move(job)]() mutable { run_thinking_filler(std::move(job)); });
}

common::Status StudyRuntime::start_timer(std::uint64_t turn, std::chrono::nanoseconds duration, bool duck) {
    common::Sender<WorkerMsg> sender = worker_sender_;
    if (!active_book_) return common::fail(std::string(session::kNoActiveBook));
    TimerJob job{std::move(sender), duration, turn, *active_book_, narration_->session(), duck};
    return worker_threads_.start([job = std::move(job)]() mutable { run_timer_worker(std::move(job)); });
}

common::Status StudyRuntime::ack_tone() {
    const std::vector<float> tone = mixer_->ack_tone();
    QD_TRY(mixer_->play(audio::kCueLane, machine_.turn, true, tone, mixer_->sample_rate()));
    return common::ok();
}

common::Status StudyRuntime::cancel_answer(std::uint64_t turn) {
    job_flags_->cancel(turn);
    mixer_->flush_turn(audio::kAnswerLane, turn);
    // Audio queued after this flush must not be dropped by it.
    mixer_->wait_for_flush(audio::kAnswerLane);
    return common::ok();
}

common::Status StudyRuntime::stop_all() {
    job_flags_->cancel_all();
    mixer_->flush(audio::kAnswerLane);
    return common::ok();
}

common::Status StudyRuntime::orient(std::uint64_t turn, session::machine::OrientKind kind) {
    using session::machine::OrientKind;
    if (!active_book_) return common::fail(std::string(session::kNoActiveBook));
    if (kind == OrientKind::Skip)
        reading_position_ = ReadingPosition{reading_position_ ? reading_position_->page + 1 : 2, 0};
    // Narration is queued afresh at the (new) position when it resumes.
    if (kind == OrientKind::Skip || kind == OrientKind::Repeat) {
        mixer_->flush(audio::kNarrationLane);
        narration_->clear_pending();
    }
    std::optional<std::string> announcement;
    {
        std::lock_guard lock(announcement_mutex_);
        announcement = std::exchange(announcement_, std::nullopt);
    }
    if (!announcement) return dispatch(session::machine::events::ResumeReady{turn});

    ReorientJob job{
        .worker = worker_sender_,
        .cue = std::move(*announcement),
        .live = answerer_,
        .cancel = narration_cancel_,
        .mixer = mixer_,
        .turn = turn,
        .book_id = *active_book_,
        .session = narration_->session(),
    };
    return worker_threads_.start([job = std::move(job)]() mutable { run_reorient_worker(std::move(job)); });
}

common::Status StudyRuntime::save_position(const session::types::Position& position) {
    std::lock_guard lock(library_->mutex);
    QD_TRY_ASSIGN(std::optional<std::int64_t> ordinal, library_->store.page_ordinal(position.page_id));
    if (!ordinal) return common::ok();
    QD_TRY(library_->store.save_position(position.book_id, *ordinal, position.sentence_index));
    reading_position_ = ReadingPosition{*ordinal, position.sentence_index};
    return common::ok();
}

}  // namespace runtime::controller
