// What comes after a page (or brief slice) narrated to its end: the
// chapter's exercises are offered when the finished stretch ends in them,
// pages a slice skipped count as narrated, a new chapter is announced, a
// page range that ends before the book is carried on into the rest of it,
// and the next page is queued at once when all its audio is cached or
// prepared on a worker otherwise; at the end of the book the study ends. A
// page that cannot be prepared is passed over in words, and several in a row
// pause narration.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/study_style_rules.h"
#include "studytext/text_cuts.h"
#include "runtime/controller/ui_texts.h"
#include "runtime/controller/workers.h"
#include "narration/audio_cache.h"
#include "session/messages.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
using answer::prompts::Mode;

constexpr std::string_view kExerciseCue = "Would you like to practise the chapter exercises, or skip them?";
constexpr std::string_view kChapterComplete = "That chapter is complete. Next, {}.";
constexpr std::string_view kPageSkipped = "Page {} couldn't be prepared: {} Narration goes on after it.";
constexpr std::string_view kPagesPaused =
    "Pages {}\u2013{} couldn't be prepared: {} Narration is paused; Resume goes on from page {}.";
constexpr std::string_view kPageUnavailable =
    "Page {} is unavailable. Reopen the book to restore its pages and continue narration.";

namespace states = session::machine::states;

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

}  // namespace

common::Status StudyRuntime::queue_following_page(std::int64_t page, bool count_skipped) {
    if (!active_book_) return common::ok();
    if (study_style_ == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    const std::int64_t book_id = *active_book_;
    const Mode style = Mode::all(study_style_);
    const bool sliced = is_slice_style(style);

    // The next stretch: the next slice's start for brief and story, else the page.
    std::vector<store::PageRecord> pages;
    std::vector<common::OutlineSection> sections;
    std::optional<std::int64_t> next_slice;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(pages, library_->store.pages(book_id));
        QD_TRY_ASSIGN(sections, library_->store.sections(book_id));
        if (sliced) {
            QD_TRY_ASSIGN(next_slice, narration_->next_brief_ordinal(library_->store, book_id, style == Mode::Story,
                                                                     page, page_range_));
        }
    }
    const bool has_next = !sliced || next_slice.has_value();
    const std::int64_t next = sliced ? next_slice.value_or(page) : page;

    if (style != Mode::Story) {
        std::int64_t stretch_end = page;
        if (style == Mode::Brief) {
            if (has_next) stretch_end = next - 1;
            else if (page_range_) stretch_end = page_range_->last;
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
            QD_TRY(dispatch(events::Pause{}));
            // Pausing flushed the answer lane; the cue must not be queued
            // before that flush is carried out, or it is dropped unheard.
            mixer_->wait_for_flush(audio::kAnswerLane);
            exercise_offer_ = ExerciseOffer{book_id, exercises->ordinal, next_chapter};
            ui_events_.push_back(UiEvent::ExerciseOffer{book_id, exercises->ordinal, next_chapter});
            return speak_tutor_cue(std::string(kExerciseCue));
        }
    }

    if (count_skipped && has_next && next > page) {
        std::lock_guard lock(library_->mutex);
        // The slice taught these pages; a failed mark loses only the tick.
        (void)library_->store.mark_pages_narrated(book_id, page, next - 1);
    }

    if (!has_next) {
        QD_TRY_ASSIGN(const bool carried_on, continue_past_range(book_id));
        if (carried_on) return common::ok();
        std::int64_t page_count = 0;
        {
            std::lock_guard lock(library_->mutex);
            QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library_->store.book(book_id));
            if (book) page_count = book->page_count;
        }
        if (style == Mode::Brief && page <= page_count) {
            ui_events_.push_back(UiEvent::Error{fmt::format(kPageUnavailable, page)});
            return common::ok();
        }
        return finish_study(book_id);
    }

    if (style != Mode::Story && last_page_done_) {
        if (const common::OutlineSection* chapter = chapter_starting_at(sections, next))
            QD_TRY(speak_tutor_cue(fmt::format(kChapterComplete, chapter->title)));
    }

    if (page_range_ && next > page_range_->last) {
        QD_TRY_ASSIGN(const bool carried_on, continue_past_range(book_id));
        if (carried_on) return common::ok();
        return finish_study(book_id);
    }

    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(pages, library_->store.pages(book_id));
    }
    auto found = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& p) { return p.ordinal == next; });
    if (found == pages.end()) {
        std::int64_t page_count = 0;
        {
            std::lock_guard lock(library_->mutex);
            QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library_->store.book(book_id));
            if (book) page_count = book->page_count;
        }
        if (page_count < next) return finish_study(book_id);
        ui_events_.push_back(UiEvent::Error{fmt::format(kPageUnavailable, next)});
        return common::ok();
    }
    const store::PageRecord next_page = *found;

    // Queued at once only when every sentence has a playable cached file.
    bool all_cached = false;
    std::string title;
    {
        std::lock_guard lock(library_->mutex);
        store::Store& library = library_->store;
        QD_TRY_ASSIGN(const std::vector<std::string> sentences, library.sentences(next_page.id, style.id()));
        all_cached = !sentences.empty();
        if (!sentences.empty()) {
            QD_TRY_ASSIGN(const std::string language, library.page_output_language(book_id, next_page.ordinal));
            for (std::size_t i = 0; i < sentences.size(); ++i) {
                const std::string key = voice_->cache_voice_for_language(sentences[i], language);
                QD_TRY_ASSIGN(const std::optional<std::string> recorded,
                              library.audio_path(next_page.id, style.id(), static_cast<std::int64_t>(i), key));
                if (!recorded || !narration::cached_audio_file(narration_->cache_root(), *recorded))
                    all_cached = false;
            }
        }
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library.book(book_id));
        if (book) title = book->title;
    }

    reading_position_ = ReadingPosition{next, 0};

    if (all_cached) {
        std::lock_guard lock(library_->mutex);
        QD_TRY(narration_->queue_page(library_->store, book_id, next_page, style, 0, narration_->session()));
    } else {
        page_preparing_ = true;
        ui_events_.push_back(progress_event(kProgressNextSegment));
        FollowingPageJob job{
            .worker = worker_sender_,
            .library_path = library_database_path_,
            .narration = narration_,
            .book_id = book_id,
            .title = std::move(title),
            .page = next,
            .style = style,
            .session = narration_->session(),
            .pages = std::move(pages),
            .fallback = next_page,
            .range = page_range_,
        };
        QD_TRY(worker_threads_.start([job = std::move(job)]() mutable { run_following_page_worker(std::move(job)); }));
    }

    return prepare_after(next);
}

common::Status StudyRuntime::skip_failed_page(std::int64_t page, std::string_view reason) {
    // Paused or stopped, the place stays where it is: a pause cancels the
    // preparation it interrupts, and Resume prepares the page again.
    const bool playing = is_playing(machine_.state);
    if (!playing && !is_held_for_question(machine_.state)) return common::ok();
    if (failed_pages_in_a_row_++ == 0) first_failed_page_ = page;
    const std::string why = as_sentence(reason);
    std::int64_t page_count = 0;
    if (active_book_) {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library_->store.book(*active_book_));
        if (book) page_count = book->page_count;
    }
    // At the book's end there is nothing to pause for: the study ends; and a
    // question the learner is asking is not cut off by the pause.
    if (failed_pages_in_a_row_ < kFailedPagesBeforePause || page >= page_count || !playing) {
        ui_events_.push_back(UiEvent::Notice{fmt::format(kPageSkipped, page, why)});
        return queue_following_page(page + 1, false);
    }
    failed_pages_in_a_row_ = 0;
    mixer_->set_expecting(audio::kNarrationLane, false);
    reading_position_ = ReadingPosition{page + 1, 0};
    ui_events_.push_back(UiEvent::Error{fmt::format(kPagesPaused, first_failed_page_, page, why, page + 1)});
    return dispatch(events::Pause{});
}

common::Result<bool> StudyRuntime::continue_past_range(std::int64_t book_id) {
    std::int64_t page_count = 0;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library_->store.book(book_id));
        if (book) page_count = book->page_count;
    }
    if (!page_range_ || page_range_->last >= page_count) return false;
    const std::int64_t after = page_range_->last + 1;
    page_range_ = narration::PageSpan{after, page_count};
    QD_TRY(queue_following_page(after));
    return true;
}

}  // namespace runtime::controller
