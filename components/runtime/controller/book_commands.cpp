// The commands that choose what is studied: opening a book (or a page range
// of it) afresh, jumping to a page, choosing a study style at a page, the
// book's narration language, a reading position with its announcement, the
// answer to a chapter exercise offer, and the library lists of the shelves.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "common/unicode.h"
#include "runtime/controller/study_style_rules.h"
#include "runtime/controller/ui_texts.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
namespace states = session::machine::states;
using answer::prompts::Mode;

constexpr std::string_view kOpenBookFirst = "Open a book first.";
constexpr std::string_view kBookNotFound = "Book not found";
constexpr std::string_view kPageOutsideBook = "Page is outside this book";
constexpr std::string_view kUnsupportedLanguage = "Unsupported narration language";
// Matched exactly, so "EN" or "en-US" is refused.
constexpr std::array<std::string_view, 5> kNarrationLanguages = {"en", "hi", "es", "fr", "auto"};

}  // namespace

// Finds where the lesson proper begins. Story style tries its own search first and falls back to
// the common one when that finds nothing. The style is checked against the count before it is used
// as an index. Empty means that no start was found or the library could not be read. Takes the
// library lock itself, so it must be called without it.
std::optional<std::int64_t> StudyRuntime::lesson_start_page(std::int64_t book_id, std::uint8_t style) {
    std::lock_guard lock(library_->mutex);
    auto pages = library_->store.pages(book_id);
    auto sections = library_->store.sections(book_id);
    if (!pages || !sections) return std::nullopt;
    std::optional<std::int64_t> start;
    if (style < answer::prompts::kModeCount && Mode::all(style) == Mode::Story)
        start = narration::first_lesson_page(*pages);
    if (!start) start = narration::first_lesson_start(*pages, *sections);
    return start;
}

// Stops what belongs to the previous reading, then opens the book through the state machine. An
// empty range sets no page limits. The old work is stopped before the steps that can fail, so an
// error here does not bring the previous narration back.
common::Status StudyRuntime::open_book_range(std::int64_t book_id, std::optional<narration::PageSpan> range) {
    cancel_and_replace(narration_cancel_);
    // The running jobs are told to stop before their flags are dropped; in the other order there
    // would be no flags left to set.
    job_flags_->cancel_all();
    job_flags_->clear();
    page_range_ = range;
    exchanges_->clear();
    answer_text_.clear();
    recent_sentences_.clear();
    // Worker messages carry their session number, so those sent under the old one can be told from
    // the new.
    narration_->new_session();
    page_preparing_ = false;
    ui_events_.push_back(progress_event(kProgressCleared));

    // Without an open book there is no speech to silence and no state to reset.
    if (active_book_) {
        microphone_->close_gate();
        mixer_->pause_narration(false);
        // Both lanes are flushed before either wait, so they empty side by side. The waits make
        // sure that no old speech runs on into the new book.
        mixer_->flush(audio::kNarrationLane);
        mixer_->flush(audio::kAnswerLane);
        mixer_->wait_for_flush(audio::kNarrationLane);
        mixer_->wait_for_flush(audio::kAnswerLane);
        mixer_->unduck();
        narration_->clear_pending();
        // A fresh machine, so that the OpenBook event below starts from the initial state and not
        // from the middle of the last lesson.
        machine_ = session::machine::Machine{};
    }

    std::string language;
    {
        // The lock covers only the read and is released before the voice and the dispatch are
        // called.
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(language, library_->store.output_language(book_id));
    }
    QD_TRY(voice_->set_language(language));
    QD_TRY(dispatch(events::OpenBook{book_id}));
    std::lock_guard lock(library_->mutex);
    // Reached only once the book has been opened, so a failed opening does not count as study.
    return library_->store.mark_studied(book_id);
}

// Pages run from 1 to the page count. In a 200-page book 0 and 201 are refused, while 200 opens a
// range of just that page.
common::Status StudyRuntime::seek_book_page(std::int64_t page) {
    if (!active_book_) return common::fail(std::string(kOpenBookFirst));
    const std::int64_t book_id = *active_book_;
    std::int64_t page_count = 0;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library_->store.book(book_id));
        if (!book) return common::fail(std::string(kBookNotFound));
        page_count = book->page_count;
    }
    if (page <= 0 || page > page_count) return common::fail(std::string(kPageOutsideBook));
    {
        std::lock_guard lock(library_->mutex);
        // Saved before anything is stopped, so a failed save leaves the current narration running.
        QD_TRY(library_->store.save_position(book_id, page, 0));
    }
    position_moved_ = true;
    return open_book_range(book_id, narration::PageSpan{page, page_count});
}

// Works in two ways. While the machine waits for a style, it only sets the reading position and
// sends the choice on. With a lesson already open, it stores the style, works out the target page
// and opens the book afresh from there.
common::Status StudyRuntime::choose_mode_at(std::uint8_t style, std::optional<std::int64_t> page) {
    if (std::holds_alternative<states::AwaitingMode>(machine_.state)) {
        if (page && *page > 1) {
            // A requested page above 1 is taken as it is. Otherwise the start of the lesson is
            // used, but only if there is no reading position yet or it is still on page 1; a
            // position on page 5, say, is kept.
            reading_position_ = ReadingPosition{*page, 0};
        } else if ((!reading_position_ || reading_position_->page == 1) && active_book_) {
            if (auto start = lesson_start_page(*active_book_, style)) reading_position_ = ReadingPosition{*start, 0};
        }
        return dispatch(events::ModeChosen{style});
    }

    if (!active_book_) return common::fail(std::string(kOpenBookFirst));
    // Must come before Mode::all(style) below, which is indexed by this value.
    if (style >= answer::prompts::kModeCount) return common::fail(fmt::format("unknown study style {}", style));
    const std::int64_t book_id = *active_book_;
    std::int64_t page_count = 1;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library_->store.book(book_id));
        if (book) page_count = book->page_count;
    }
    // A book without pages has nowhere to narrate from.
    if (page_count < 1) return common::fail(std::string(kPageOutsideBook));
    {
        std::lock_guard lock(library_->mutex);
        // The library gets the id of the style that kept_style returns, which need not be the
        // chosen one.
        QD_TRY(library_->store.set_mode(book_id, kept_style(Mode::all(style)).id()));
    }

    // Say the lesson starts on page 9. A request for page 12 goes to 12, while page 1 or no page
    // goes to 9. If no start is found, page 1 stays 1, and no page means the saved position, or
    // page 1 when nothing is saved or the read fails.
    std::int64_t target = 1;
    if (page && *page > 1) {
        target = *page;
    } else {
        const std::optional<std::int64_t> start = lesson_start_page(book_id, style);
        if (start && (!page || *page < *start)) {
            target = *start;
        } else if (!page) {
            std::lock_guard lock(library_->mutex);
            auto saved = library_->store.position(book_id);
            target = saved && *saved ? (*saved)->page_ordinal : 1;
        } else {
            target = *page;
        }
    }
    // A request for page 500 of a 300-page book ends on 300. The check for an empty book above
    // matters here, as clamp needs its lower bound not to exceed the upper.
    target = std::clamp<std::int64_t>(target, 1, page_count);
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY(library_->store.save_position(book_id, target, 0));
    }
    position_moved_ = true;
    return open_book_range(book_id, narration::PageSpan{target, page_count});
}

// Stores the narration language of a book that may or may not be the open one. For the open book,
// speech and running jobs are stopped first, and narration stays paused with a mark to reopen on
// resume.
common::Status StudyRuntime::set_book_language(std::int64_t book_id, const std::string& language) {
    if (std::ranges::find(kNarrationLanguages, language) == kNarrationLanguages.end())
        return common::fail(std::string(kUnsupportedLanguage));
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(std::string stored, library_->store.language_preference(book_id));
        // Choosing the same language again returns before the pause, so narration goes on
        // undisturbed.
        if (stored == language) return common::ok();
    }

    // False when no book is open, as an empty optional equals no id.
    const bool active = active_book_ == book_id;
    if (active) {
        QD_TRY(pause());
        // Pending answers are cancelled and queued speech is dropped, so that nothing made for the
        // old language plays after the switch.
        job_flags_->cancel_all();
        answer_cancel_->store(true);
        narration_->new_session();
        narration_->clear_pending();
        mixer_->flush(audio::kNarrationLane);
        mixer_->flush(audio::kAnswerLane);
        reopen_on_resume_ = true;
    }

    std::string old_language;
    std::string new_language;
    {
        std::lock_guard lock(library_->mutex);
        // The output language is read on both sides of the change, because a new preference can
        // still lead to the same language. The reading place is then left alone.
        QD_TRY_ASSIGN(old_language, library_->store.output_language(book_id));
        QD_TRY(library_->store.set_book_language(book_id, language));
        QD_TRY_ASSIGN(new_language, library_->store.output_language(book_id));
    }
    // A sentence index belongs to the script of one language.
    if (old_language != new_language) {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::SavedPosition> saved, library_->store.position(book_id));
        // Keeps the page and goes back to its first sentence: page 12, sentence 7 becomes page 12,
        // sentence 0.
        if (saved) QD_TRY(library_->store.save_position(book_id, saved->page_ordinal, 0));
    }
    if (active) QD_TRY(voice_->set_language(new_language));
    return common::ok();
}

// Records a reading place together with the words to announce it. Each of the three locks is
// released before the next is taken, so none is held while waiting for another.
common::Status StudyRuntime::set_position_announce(std::int64_t book_id, std::int64_t page, std::int64_t sentence_index,
                                                   const std::optional<std::string>& announcement) {
    if (active_book_ == book_id) position_moved_ = true;
    {
        std::lock_guard lock(announcement_mutex_);
        // Missing or blank text removes an earlier announcement, so it cannot be spoken for the
        // new place.
        if (announcement && !common::trim_unicode_whitespace(*announcement).empty())
            announcement_ = *announcement;
        else
            announcement_.reset();
    }
    // Raises values that are too low: page 0 with sentence -3 becomes page 1, sentence 0. There is
    // no upper limit here, as the page count is not read.
    const AnnouncedPosition at{book_id, std::max<std::int64_t>(page, 1), std::max<std::int64_t>(sentence_index, 0)};
    {
        std::lock_guard lock(announced_position_mutex_);
        // Set before the library is written, so the announced place stands even when the save
        // returns an error.
        announced_position_ = at;
    }
    std::lock_guard lock(library_->mutex);
    return library_->store.save_position(at.book_id, at.page, at.sentence_index);
}

// Taking the offer also empties it, so a second call, such as a double click, finds nothing and
// returns success without another event.
common::Status StudyRuntime::choose_chapter_exercise(bool accept) {
    const std::optional<ExerciseOffer> offer = std::exchange(exercise_offer_, std::nullopt);
    if (!offer) return common::ok();
    // The cue and its queued speech are stopped whether the learner accepts or declines. The
    // choice itself only travels on in the event.
    narration_cancel_->store(true);
    cue_playing_ = false;
    ++generation_;
    mixer_->flush(audio::kAnswerLane);
    ui_events_.push_back(UiEvent::ExerciseChoice{offer->book_id, offer->page, offer->next_chapter, accept});
    return common::ok();
}

// This and the readers below hold the library lock for one store call and pass its result on
// unchanged, errors included.
common::Result<std::vector<store::BookRecord>> StudyRuntime::books() {
    std::lock_guard lock(library_->mutex);
    return library_->store.books();
}

common::Result<std::vector<common::OutlineSection>> StudyRuntime::sections(std::int64_t book_id) {
    std::lock_guard lock(library_->mutex);
    return library_->store.sections(book_id);
}

common::Result<std::vector<store::StudyLogRecord>> StudyRuntime::study_history(std::int64_t book_id) {
    std::lock_guard lock(library_->mutex);
    return library_->store.study_history(book_id);
}

common::Result<std::vector<store::RecentStudyRecord>> StudyRuntime::recent_study_history(std::int64_t max_count) {
    std::lock_guard lock(library_->mutex);
    return library_->store.recent_study_history(max_count);
}

common::Result<std::vector<std::int64_t>> StudyRuntime::narrated_pages(std::int64_t book_id) {
    std::lock_guard lock(library_->mutex);
    return library_->store.narrated_pages(book_id);
}

}  // namespace runtime::controller
