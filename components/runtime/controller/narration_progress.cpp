// What the session makes of narration playing: each started sentence is
// shown, remembered for answer context and becomes the reading position;
// each finished page is marked narrated once and narration moves on; the
// tail of queued sentence audio is fed to the mixer, with a status line
// while the next sentence is not ready; a lane that ran dry with nothing
// coming is reported; and the learner hears of a lost and returned output.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>
#include <malloc.h>

#include <variant>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "runtime/controller/ui_texts.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;
using TailKind = narration::TailStatus::Kind;

constexpr std::string_view kPageLate = "Page {} couldn't be prepared in time. Tap Retry to try again.";
constexpr std::string_view kNarrationWaiting =
    "Narration is waiting for audio. Try resuming or selecting the passage again.";
constexpr std::string_view kOutputLost = "The sound output dropped; trying again…";
constexpr std::string_view kOutputBack = "The sound output is back.";

}  // namespace

common::Result<bool> StudyRuntime::note_progress(narration::NarrationProgress progress) {
    // Narration itself carries on where it was once the output is back.
    for (bool back : progress.output_back)
        ui_events_.push_back(UiEvent::Notice{std::string(back ? kOutputBack : kOutputLost)});
    if (!progress.started.empty()) {
        failed_pages_in_a_row_ = 0;
        // Narration has reached the chosen position; its announcement is no longer wanted.
        std::lock_guard lock(announcement_mutex_);
        announcement_.reset();
    }
    for (const session::types::Position& position : progress.started) {
        std::int64_t page = 0;
        std::string text;
        {
            std::lock_guard lock(library_->mutex);
            QD_TRY_ASSIGN(std::optional<std::int64_t> ordinal, library_->store.page_ordinal(position.page_id));
            page = ordinal.value_or(0);
            if (study_style_ != kNoStudyStyle)
                text = narration_
                           ->sentence_text(library_->store, position.script_page_id,
                                           answer::prompts::Mode::all(study_style_), position.sentence_index)
                           .value_or("");
        }
        if (!text.empty()) {
            const bool repeat = !recent_sentences_.empty() && recent_sentences_.back().position == position &&
                                recent_sentences_.back().text == text;
            if (!repeat) {
                recent_sentences_.push_back(RecentSentence{position, text});
                if (recent_sentences_.size() > kRecentSentences) recent_sentences_.erase(recent_sentences_.begin());
            }
        }
        ui_events_.push_back(UiEvent::PageSentenceStarted{position.book_id, page, position.sentence_index, std::move(text)});
        QD_TRY(dispatch(events::PositionChanged{position}));
    }
    for (std::int64_t page : progress.ended_pages) QD_TRY(mark_narrated_and_advance(page));
    return progress.starved;
}

common::Status StudyRuntime::mark_narrated_and_advance(std::int64_t page) {
    const std::uint64_t session = narration_->session();
    if (last_page_done_ && last_page_done_->session == session && last_page_done_->page == page) return common::ok();
    last_page_done_ = PageDone{session, page};
    if (active_book_) {
        {
            std::lock_guard lock(library_->mutex);
            // The page still counts as done and narration still moves on.
            (void)library_->store.mark_pages_narrated(*active_book_, page, page);
        }
        ui_events_.push_back(UiEvent::PageDone{*active_book_, page});
    }
    // A page's synthesis and its workers free most of what they allocated;
    // without this the allocator keeps those pages resident for good.
    malloc_trim(0);
    return queue_following_page(page + 1);
}

common::Status StudyRuntime::tail_step() {
    narration::TailStatus outcome = narration::TailStatus::idle();
    if (std::holds_alternative<states::Paused>(machine_.state)) {
        // Time spent paused is not time spent waiting for audio.
        narration_->reset_tail_wait_timer();
    } else {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(outcome, narration_->pump_tail(library_->store));
    }

    if (outcome.kind == TailKind::Waiting && std::holds_alternative<states::Narrating>(machine_.state)) {
        const bool empty = mixer_->queued(audio::kNarrationLane) == 0;
        if (empty != waiting_shown_) {
            waiting_shown_ = empty;
            ui_events_.push_back(progress_event(empty ? kProgressNextSentence : kProgressCleared));
        }
    } else if (waiting_shown_) {
        waiting_shown_ = false;
        ui_events_.push_back(progress_event(kProgressCleared));
    }

    if (outcome.kind == TailKind::PageEnded) return mark_narrated_and_advance(outcome.page_ordinal);
    if (outcome.kind == TailKind::Stalled) {
        mixer_->set_expecting(audio::kNarrationLane, false);
        ui_events_.push_back(UiEvent::Error{fmt::format(kPageLate, outcome.page_ordinal)});
        return dispatch(events::Failed{session::machine::ErrorKind::PreparationFailed});
    }
    return common::ok();
}

common::Status StudyRuntime::report_stall() {
    // The lane may have run dry before this tick queued the next page, whose
    // sentences may even have played out since: narration is going on while
    // a queued sentence's end is still to be collected.
    if (narration_->has_tail() || narration_->has_pending() || page_preparing_ ||
        mixer_->queued(audio::kNarrationLane) != 0 || !std::holds_alternative<states::Narrating>(machine_.state))
        return common::ok();
    mixer_->set_expecting(audio::kNarrationLane, false);
    ui_events_.push_back(UiEvent::Notice{std::string(kNarrationWaiting)});
    return dispatch(events::NarrationStalled{});
}

}  // namespace runtime::controller
