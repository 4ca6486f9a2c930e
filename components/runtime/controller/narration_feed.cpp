// Narration as it plays. Each started sentence is shown, remembered for
// answer context and becomes the reading position; each finished page is
// marked narrated once and narration moves on: the chapter's exercises are
// offered when the finished stretch ends in them, pages a slice skipped
// count as narrated, a new chapter is announced, a page range that ends
// before the book is carried on into the rest of it, and the next page is
// queued at once when all its audio is cached or prepared on a worker
// otherwise. The tail of queued sentence audio is fed to the mixer, with a
// status line while the next sentence is not ready; a lane that ran dry with
// nothing coming is reported; the learner hears of a lost and returned
// output. A page that cannot be prepared is passed over in words, and
// several in a row pause narration. The tutor's short cues are said in the
// answer voice while narration holds its place; only the latest cue, with
// nothing cancelled after it, lets narration go on (the tick compares its
// report's generation). At the end of the book (or of a story or brief
// reading, or a range that could not be carried on) the learner reads and
// hears the closing message, the machine leaves Narrating, and a recap of
// the studied pages is saved to the study log on a worker.
#include "runtime/controller/narration_feed.h"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <utility>
#include <variant>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "narration/audio_cache.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/slice_lookahead.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/controller/study_style_rules.h"
#include "runtime/controller/ui_texts.h"
#include "runtime/controller/workers.h"
#include "session/messages.h"
#include "studytext/text_cuts.h"
#include "tts/tts.h"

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

constexpr std::string_view kExerciseCue = "Would you like to practise the chapter exercises, or skip them?";
constexpr std::string_view kChapterComplete = "That chapter is complete. Next, {}.";
constexpr std::string_view kPageSkipped = "Page {} couldn't be prepared: {} Narration goes on after it.";
constexpr std::string_view kPagesPaused =
    "Pages {}\u2013{} couldn't be prepared: {} Narration is paused; Resume goes on from page {}.";
constexpr std::string_view kPageUnavailable =
    "Page {} is unavailable. Reopen the book to restore its pages and continue narration.";

bool is_playing(const session::machine::State& s) {
    return std::holds_alternative<states::Narrating>(s) || std::holds_alternative<states::Resuming>(s);
}

// Narration is held while the learner asks a question.
bool is_held_for_question(const session::machine::State& s) {
    return std::holds_alternative<states::Ducked>(s) || std::holds_alternative<states::Listening>(s) ||
           std::holds_alternative<states::Answering>(s);
}

bool has_exercise_section(std::string_view text) { return narration::strip_exercise_section(text).size() < text.size(); }

std::int64_t start_of(const common::OutlineSection& section) { return static_cast<std::int64_t>(section.start_page); }

const common::OutlineSection* chapter_starting_at(const std::vector<common::OutlineSection>& sections,
                                                  std::int64_t page) {
    for (const common::OutlineSection& s : sections)
        if (is_chapter_kind(s.kind) && start_of(s) == page) return &s;
    return nullptr;
}

constexpr std::string_view kSectionFinished = "Narration has finished for the selected section.";
constexpr std::string_view kBriefFinished =
    "The brief narration has finished. You can still browse the original pages.";
constexpr std::string_view kStoryFinished =
    "The story narration has finished. You can still browse the original pages.";
constexpr std::string_view kBookFinished = "Narration has finished at the end of the book.";

using answer::prompts::Mode;

}  // namespace

common::Result<bool> NarrationFeed::note_progress(narration::NarrationProgress progress) {
    // Narration itself carries on where it was once the output is back.
    for (bool back : progress.output_back)
        session_.ui_events_.push_back(UiEvent::Notice{std::string(back ? kOutputBack : kOutputLost)});
    if (!progress.started.empty()) {
        failed_pages_in_a_row_ = 0;
        session_.open_book_.drop_announcement();
    }
    for (const session::types::Position& position : progress.started) {
        std::int64_t page = 0;
        std::string text;
        {
            common::MutexLock lock(session_.library_->mutex);
            QD_TRY_ASSIGN(std::optional<std::int64_t> ordinal, session_.library_->store.page_ordinal(position.page_id));
            page = ordinal.value_or(0);
            if (session_.open_book_.style() != kNoStudyStyle)
                text = session_.narration_
                           ->sentence_text(session_.library_->store, position.script_page_id,
                                           answer::prompts::Mode::all(session_.open_book_.style()), position.sentence_index)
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
        session_.ui_events_.push_back(UiEvent::PageSentenceStarted{position.book_id, page, position.sentence_index, std::move(text)});
        QD_TRY(session_.dispatch(events::PositionChanged{position}));
    }
    for (std::int64_t page : progress.ended_pages) QD_TRY(mark_narrated_and_advance(page));
    return progress.starved;
}

common::Status NarrationFeed::mark_narrated_and_advance(std::int64_t page) {
    const std::optional<std::int64_t>& book_id = session_.open_book_.book_id();
    const std::uint64_t session = session_.narration_->session();
    if (last_page_done_ && last_page_done_->session == session && last_page_done_->page == page) return common::ok();
    last_page_done_ = PageDone{session, page};
    if (book_id) {
        {
            common::MutexLock lock(session_.library_->mutex);
            // The page still counts as done and narration still moves on.
            (void)session_.library_->store.mark_pages_narrated(*book_id, page, page);
        }
        session_.ui_events_.push_back(UiEvent::PageDone{*book_id, page});
    }
    // A page's synthesis and its workers free most of what they allocated;
    // without this the allocator keeps those pages resident for good.
    malloc_trim(0);
    return queue_following_page(page + 1);
}

common::Status NarrationFeed::tail_step() {
    narration::TailStatus outcome = narration::TailStatus::idle();
    if (std::holds_alternative<states::Paused>(session_.machine_.state)) {
        // Time spent paused is not time spent waiting for audio.
        session_.narration_->reset_tail_wait_timer();
    } else {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(outcome, session_.narration_->pump_tail(session_.library_->store));
    }

    if (outcome.kind == TailKind::Waiting && std::holds_alternative<states::Narrating>(session_.machine_.state)) {
        const bool empty = session_.mixer_->queued(audio::kNarrationLane) == 0;
        if (empty != waiting_shown_) {
            waiting_shown_ = empty;
            session_.ui_events_.push_back(progress_event(empty ? kProgressNextSentence : kProgressCleared));
        }
    } else if (waiting_shown_) {
        waiting_shown_ = false;
        session_.ui_events_.push_back(progress_event(kProgressCleared));
    }

    if (outcome.kind == TailKind::PageEnded) return mark_narrated_and_advance(outcome.page_ordinal);
    if (outcome.kind == TailKind::Stalled) {
        session_.mixer_->set_expecting(audio::kNarrationLane, false);
        session_.ui_events_.push_back(UiEvent::Error{fmt::format(kPageLate, outcome.page_ordinal)});
        return session_.dispatch(events::Failed{session::machine::ErrorKind::PreparationFailed});
    }
    return common::ok();
}

common::Status NarrationFeed::report_stall() {
    // The lane may have run dry before this tick queued the next page, whose
    // sentences may even have played out since: narration is going on while
    // a queued sentence's end is still to be collected.
    if (session_.narration_->has_tail() || session_.narration_->has_pending() || page_preparing_ ||
        session_.mixer_->queued(audio::kNarrationLane) != 0 || !std::holds_alternative<states::Narrating>(session_.machine_.state))
        return common::ok();
    session_.mixer_->set_expecting(audio::kNarrationLane, false);
    session_.ui_events_.push_back(UiEvent::Notice{std::string(kNarrationWaiting)});
    return session_.dispatch(events::NarrationStalled{});
}

common::Status NarrationFeed::queue_following_page(std::int64_t page, bool count_skipped) {
    if (!session_.open_book_.book_id()) return common::ok();
    if (session_.open_book_.style() == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    const std::int64_t book_id = *session_.open_book_.book_id();
    const Mode style = Mode::all(session_.open_book_.style());
    const bool sliced = is_slice_style(style);

    // The next stretch: the next slice's start for brief and story, else the page.
    std::vector<store::PageRecord> pages;
    std::vector<common::OutlineSection> sections;
    std::optional<std::int64_t> next_slice;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(pages, session_.library_->store.pages(book_id));
        QD_TRY_ASSIGN(sections, session_.library_->store.sections(book_id));
        if (sliced) {
            QD_TRY_ASSIGN(next_slice, session_.narration_->next_brief_ordinal(session_.library_->store, book_id, style == Mode::Story,
                                                                     page, session_.open_book_.range()));
        }
    }
    const bool has_next = !sliced || next_slice.has_value();
    const std::int64_t next = sliced ? next_slice.value_or(page) : page;

    if (style != Mode::Story) {
        std::int64_t stretch_end = page;
        if (style == Mode::Brief) {
            if (has_next) stretch_end = next - 1;
            else if (session_.open_book_.range()) stretch_end = session_.open_book_.range()->last;
            else stretch_end = pages.empty() ? page : pages.back().ordinal;
        } else if (chapter_starting_at(sections, page) != nullptr) {
            // A new chapter begins: only the finished page is looked at.
            stretch_end = page - 1;
        }
        auto exercises = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& p) {
            return p.ordinal >= page - 1 && p.ordinal <= stretch_end && has_exercise_section(p.text);
        });
        if (exercises != pages.end()) {
            std::optional<std::int64_t> next_chapter;
            if (auto chapter = next_chapter_after(sections, exercises->ordinal)) next_chapter = start_of(*chapter);
            QD_TRY(session_.dispatch(events::Pause{}));
            // Pausing flushed the answer lane; the cue must not be queued
            // before that flush is carried out, or it is dropped unheard.
            session_.mixer_->wait_for_flush(audio::kAnswerLane);
            exercise_offer_ = ExerciseOffer{book_id, exercises->ordinal, next_chapter};
            session_.ui_events_.push_back(UiEvent::ExerciseOffer{book_id, exercises->ordinal, next_chapter});
            return speak_tutor_cue(std::string(kExerciseCue));
        }
    }

    if (count_skipped && has_next && next > page) {
        common::MutexLock lock(session_.library_->mutex);
        // The slice taught these pages; a failed mark loses only the tick.
        (void)session_.library_->store.mark_pages_narrated(book_id, page, next - 1);
    }

    if (!has_next) {
        QD_TRY_ASSIGN(const bool carried_on, continue_past_range(book_id));
        if (carried_on) return common::ok();
        std::int64_t page_count = 0;
        {
            common::MutexLock lock(session_.library_->mutex);
            QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, session_.library_->store.book(book_id));
            if (book) page_count = book->page_count;
        }
        if (style == Mode::Brief && page <= page_count) {
            session_.ui_events_.push_back(UiEvent::Error{fmt::format(kPageUnavailable, page)});
            return common::ok();
        }
        return finish_study(book_id);
    }

    if (style != Mode::Story && last_page_done_) {
        if (const common::OutlineSection* chapter = chapter_starting_at(sections, next))
            QD_TRY(speak_tutor_cue(fmt::format(kChapterComplete, chapter->title)));
    }

    if (session_.open_book_.range() && next > session_.open_book_.range()->last) {
        QD_TRY_ASSIGN(const bool carried_on, continue_past_range(book_id));
        if (carried_on) return common::ok();
        return finish_study(book_id);
    }

    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(pages, session_.library_->store.pages(book_id));
    }
    auto found = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& p) { return p.ordinal == next; });
    if (found == pages.end()) {
        std::int64_t page_count = 0;
        {
            common::MutexLock lock(session_.library_->mutex);
            QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, session_.library_->store.book(book_id));
            if (book) page_count = book->page_count;
        }
        if (page_count < next) return finish_study(book_id);
        session_.ui_events_.push_back(UiEvent::Error{fmt::format(kPageUnavailable, next)});
        return common::ok();
    }
    const store::PageRecord next_page = *found;

    // Queued at once only when every sentence has a playable cached file.
    bool all_cached = false;
    std::string title;
    {
        common::MutexLock lock(session_.library_->mutex);
        store::Store& library = session_.library_->store;
        QD_TRY_ASSIGN(const std::vector<std::string> sentences, library.sentences(next_page.id, style.id()));
        all_cached = !sentences.empty();
        if (!sentences.empty()) {
            QD_TRY_ASSIGN(const std::string language, library.page_output_language(book_id, next_page.ordinal));
            for (std::size_t i = 0; i < sentences.size(); ++i) {
                const std::string key = session_.voice_->cache_voice_for_language(sentences[i], language);
                QD_TRY_ASSIGN(const std::optional<std::string> recorded,
                              library.audio_path(next_page.id, style.id(), static_cast<std::int64_t>(i), key));
                if (!recorded || !narration::cached_audio_file(session_.narration_->cache_root(), *recorded))
                    all_cached = false;
            }
        }
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library.book(book_id));
        if (book) title = book->title;
    }

    session_.open_book_.move_to(ReadingPosition{next, 0});

    if (all_cached) {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY(session_.narration_->queue_page(session_.library_->store, book_id, next_page, style, 0, session_.narration_->session()));
    } else {
        page_preparing_ = true;
        session_.ui_events_.push_back(progress_event(kProgressNextSegment));
        FollowingPageJob job{
            .worker = session_.worker_sender_,
            .library_path = session_.library_database_path_,
            .narration = session_.narration_,
            .book_id = book_id,
            .title = std::move(title),
            .page = next,
            .style = style,
            .session = session_.narration_->session(),
            .pages = std::move(pages),
            .fallback = next_page,
            .range = session_.open_book_.range(),
        };
        QD_TRY(session_.worker_threads_.start([job = std::move(job)]() mutable { run_following_page_worker(std::move(job)); }));
    }

    return prepare_after(next);
}

common::Status NarrationFeed::skip_failed_page(std::int64_t page, std::string_view reason) {
    const std::optional<std::int64_t>& book_id = session_.open_book_.book_id();
    // Paused or stopped, the place stays where it is: a pause cancels the
    // preparation it interrupts, and Resume prepares the page again.
    const bool playing = is_playing(session_.machine_.state);
    if (!playing && !is_held_for_question(session_.machine_.state)) return common::ok();
    if (failed_pages_in_a_row_++ == 0) first_failed_page_ = page;
    const std::string why = as_sentence(reason);
    std::int64_t page_count = 0;
    if (book_id) {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, session_.library_->store.book(*book_id));
        if (book) page_count = book->page_count;
    }
    // At the book's end there is nothing to pause for: the study ends; and a
    // question the learner is asking is not cut off by the pause.
    if (failed_pages_in_a_row_ < kFailedPagesBeforePause || page >= page_count || !playing) {
        session_.ui_events_.push_back(UiEvent::Notice{fmt::format(kPageSkipped, page, why)});
        return queue_following_page(page + 1, false);
    }
    failed_pages_in_a_row_ = 0;
    session_.mixer_->set_expecting(audio::kNarrationLane, false);
    session_.open_book_.move_to(ReadingPosition{page + 1, 0});
    session_.ui_events_.push_back(UiEvent::Error{fmt::format(kPagesPaused, first_failed_page_, page, why, page + 1)});
    return session_.dispatch(events::Pause{});
}

common::Result<bool> NarrationFeed::continue_past_range(std::int64_t book_id) {
    std::int64_t page_count = 0;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, session_.library_->store.book(book_id));
        if (book) page_count = book->page_count;
    }
    if (!session_.open_book_.range() || session_.open_book_.range()->last >= page_count) return false;
    const std::int64_t after = session_.open_book_.range()->last + 1;
    session_.open_book_.widen_range(narration::PageSpan{after, page_count});
    QD_TRY(queue_following_page(after));
    return true;
}

common::Status NarrationFeed::prepare_after(std::int64_t page) {
    const std::optional<std::int64_t>& book_id = session_.open_book_.book_id();
    if (!book_id || session_.open_book_.style() == kNoStudyStyle) return common::ok();
    const Mode style = Mode::all(session_.open_book_.style());
    LookaheadJob job;
    job.range = session_.open_book_.range();
    job.library_path = session_.library_database_path_;
    job.narration = session_.narration_;
    job.book_id = *book_id;
    job.session = session_.narration_->session();
    job.style = style;
    if (!is_slice_style(style)) {
        job.first_page = page + 1;
        job.count = pages_ahead(page, session_.open_book_.range());
    } else {
        std::optional<SliceAhead> next;
        {
            common::MutexLock lock(session_.library_->mutex);
            QD_TRY_ASSIGN(next, slice_ahead(*session_.narration_, session_.library_->store, *book_id, style == Mode::Story, page,
                                            session_.open_book_.range()));
        }
        job.first_page = next ? next->first_page : page + 1;
        job.count = next ? kSlicesAhead : 0;
        if (next) job.range = next->range;
    }
    // Started even with nothing to prepare; it then ends at once.
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_lookahead_worker(std::move(job)); });
}

common::Status NarrationFeed::resume_background() {
    const std::optional<std::int64_t>& book_id = session_.open_book_.book_id();
    session_.narration_->set_background_paused(false);
    const auto& state = session_.machine_.state;
    if (std::holds_alternative<states::Analysing>(state) || std::holds_alternative<states::Generating>(state))
        session_.ui_events_.push_back(progress_event(kProgressBackground));
    if (!std::holds_alternative<states::Resuming>(state) || session_.open_book_.style() == kNoStudyStyle || !book_id)
        return common::ok();

    const Mode style = Mode::all(session_.open_book_.style());
    const std::int64_t page = session_.open_book_.position() ? session_.open_book_.position()->page : 1;
    LookaheadJob ahead;
    ahead.range = session_.open_book_.range();
    ahead.library_path = session_.library_database_path_;
    ahead.narration = session_.narration_;
    ahead.book_id = *book_id;
    ahead.session = session_.narration_->session();
    ahead.style = style;
    UiEvent::Progress progress;
    if (!is_slice_style(style)) {
        const std::size_t count = pages_ahead(page, session_.open_book_.range());
        if (count == 0) return common::ok();
        ahead.first_page = page + 1;
        ahead.count = count;
        progress = progress_next_pages_event(count);
    } else {
        std::optional<SliceAhead> next;
        {
            common::MutexLock lock(session_.library_->mutex);
            QD_TRY_ASSIGN(next, slice_ahead(*session_.narration_, session_.library_->store, *book_id, style == Mode::Story, page,
                                            session_.open_book_.range()));
        }
        if (!next) return common::ok();
        ahead.first_page = next->first_page;
        ahead.range = next->range;
        ahead.count = kSlicesAhead;
        progress = progress_event(kProgressNextLesson);
    }
    session_.ui_events_.push_back(std::move(progress));
    ResumeLookaheadJob job{session_.worker_sender_, std::move(ahead)};
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_resume_lookahead_worker(std::move(job)); });
}

common::Status NarrationFeed::finish_study(std::int64_t book_id) {
    // A second end signal of the same study finds the machine moved on.
    if (!std::holds_alternative<session::machine::states::Narrating>(session_.machine_.state)) return common::ok();

    std::int64_t page_count = 0;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, session_.library_->store.book(book_id));
        if (book) page_count = book->page_count;
    }

    std::string_view closing = kBookFinished;
    session_.mixer_->set_expecting(audio::kNarrationLane, false);
    if (session_.open_book_.range() && session_.open_book_.range()->last < page_count) {
        closing = kSectionFinished;
    } else if (session_.open_book_.style() == Mode::Brief) {
        closing = kBriefFinished;
    } else if (session_.open_book_.style() == Mode::Story) {
        closing = kStoryFinished;
        if (page_count > 0) session_.ui_events_.push_back(UiEvent::StoryFinished{book_id, page_count});
    }

    QD_TRY(session_.dispatch(session::machine::events::NarrationEnded{}));
    session_.ui_events_.push_back(UiEvent::Notice{std::string(closing)});
    // Ending narration flushed the answer lane; the closing words must not
    // be queued before that flush is carried out, or they go unheard.
    session_.mixer_->wait_for_flush(audio::kAnswerLane);

    FinishSpeechJob speech{session_.answerer_, std::string(closing), session_.narration_cancel_, session_.machine_.turn};
    QD_TRY(session_.worker_threads_.start([job = std::move(speech)]() mutable { run_finish_speech_worker(std::move(job)); }));

    std::vector<store::PageRecord> pages;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(pages, session_.library_->store.pages(book_id));
    }
    const std::int64_t first_page = session_.open_book_.range() ? session_.open_book_.range()->first : 1;
    const std::int64_t last_page = session_.open_book_.range() ? session_.open_book_.range()->last : (pages.empty() ? 1 : pages.back().ordinal);
    return save_completed_study(book_id, first_page, last_page);
}

common::Status NarrationFeed::save_completed_study(std::int64_t book_id, std::int64_t first_page,
                                                  std::int64_t last_page) {
    if (session_.open_book_.style() == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    RecapJob job{session_.worker_sender_, session_.library_database_path_, session_.narration_, book_id, first_page, last_page,
                 Mode::all(session_.open_book_.style())};
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_recap_worker(std::move(job)); });
}

common::Status NarrationFeed::speak_tutor_cue(std::string text) {
    // Narration work, and an earlier cue, hold the old flag and stop.
    cancel_and_replace(session_.narration_cancel_);
    CancelFlag cue_cancel = session_.narration_cancel_;
    session_.mixer_->pause_narration(true);
    session_.cue_playing_ = true;
    const std::uint64_t generation = ++session_.generation_;
    session_.ui_events_.push_back(UiEvent::Notice{text});

    CueJob job{
        .book_id = session_.open_book_.book_id(),
        .worker = session_.worker_sender_,
        .text = std::move(text),
        .live = session_.answerer_,
        .cancel = std::move(cue_cancel),
        .turn = session_.machine_.turn,
        .session = session_.narration_->session(),
        .generation = generation,
    };
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_cue_worker(std::move(job)); });
}

common::Status NarrationFeed::choose_chapter_exercise(bool accept) {
    const std::optional<ExerciseOffer> offer = std::exchange(exercise_offer_, std::nullopt);
    if (!offer) return common::ok();
    session_.narration_cancel_->store(true);
    session_.cue_playing_ = false;
    ++session_.generation_;
    session_.mixer_->flush(audio::kAnswerLane);
    session_.ui_events_.push_back(UiEvent::ExerciseChoice{offer->book_id, offer->page, offer->next_chapter, accept});
    return common::ok();
}
common::Status NarrationFeed::page_failed(std::int64_t page, const std::optional<std::string>& error) {
    page_preparing_ = false;
    session_.ui_events_.push_back(progress_event(kProgressCleared));
    if (!error) return common::ok();
    return skip_failed_page(page, *error);
}

void NarrationFeed::restart() {
    recent_sentences_.clear();
    page_preparing_ = false;
}

}  // namespace runtime::controller
