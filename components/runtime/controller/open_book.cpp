// The open book: opening it afresh (or a page range of it), jumping to a
// page, choosing a study style at a page, its narration language, a reading
// position with its announcement, and closing it. The OpenBook effect
// settles where narration starts (the stored position when it still fits
// the book, the chosen range and the announcement, else the range's start,
// the first numbered lesson or page 1) and brings an older stored style id
// up to date. Narration starting at the reading position settles it for the
// style (a story starts at its own text, brief and story styles at the start
// of the slice that holds the page, a sentence index past the script at its
// last sentence), gives a blank scanned page one recognition, queues the
// page's stored sentences, and gives way to the next readable page when the
// page has nothing to play.
#include "runtime/controller/open_book.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <utility>
#include <variant>

#include "audio/lanes.h"
#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/bundled_ocr.h"
#include "input/hotkey.h"
#include "live/live.h"
#include "runtime/controller/legacy_style_ids.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/slice_lookahead.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/controller/study_style_rules.h"
#include "runtime/controller/ui_texts.h"
#include "runtime/controller/workers.h"
#include "session/messages.h"
#include "store/setting_keys.h"
#include "tts/expressive/emotion.h"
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
// Matching is exact and case-sensitive, so "EN" is refused. "auto" is stored as a preference like
// the rest; the language actually narrated comes from the store's output_language.
constexpr std::array<std::string_view, 5> kNarrationLanguages = {"en", "hi", "es", "fr", "auto"};
constexpr std::string_view kNoSuchBook = "book {} does not exist";
constexpr std::string_view kNoSuchPage = "page {} does not exist";
constexpr std::string_view kNothingToPlay =
    "No playable narration is available at this position. Choose a lesson chapter or tap Retry.";

// Stored indexes are signed 64-bit while a position holds 32 bits, so out-of-range values are
// pinned instead of wrapping: -3 becomes 0 and 5000000000 becomes 4294967295.
std::uint32_t sentence_index(std::int64_t stored) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(stored, 0, std::numeric_limits<std::uint32_t>::max()));
}

bool is_blank_page(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

}  // namespace

// Takes the library lock itself, so both calls in choose_style_at are made with the lock released.
// A failed read of the pages or the outline yields no start, which callers treat like a book
// without a lesson.
std::optional<std::int64_t> OpenBook::lesson_start_page(std::int64_t book_id, std::uint8_t style) {
    common::MutexLock lock(session_.library_->mutex);
    auto pages = session_.library_->store.pages(book_id);
    auto sections = session_.library_->store.sections(book_id);
    if (!pages || !sections) return std::nullopt;
    std::optional<std::int64_t> start;
    // The range check comes before Mode::all because choose_style_at passes the number on
    // unchecked while the machine awaits a style.
    if (style < answer::prompts::kModeCount && Mode::all(style) == Mode::Story)
        start = narration::first_lesson_page(*pages);
    // Also the fallback for a story book in which first_lesson_page finds nothing.
    if (!start) start = narration::first_lesson_start(*pages, *sections);
    return start;
}

// Stops the work and sound of whatever was open, then sends the OpenBook event to a fresh machine.
// The order matters: old jobs are cancelled and the session renewed before the lanes are emptied,
// and the range is set before the dispatch because open_effect reads it to choose the start.
common::Status OpenBook::open_range(std::int64_t book_id, std::optional<narration::PageSpan> range) {
    cancel_and_replace(session_.narration_cancel_);
    session_.job_flags_->cancel_all();
    session_.job_flags_->clear();
    range_ = range;
    session_.talk_turns_.forget_answers();
    // Jobs carry the narration session they were started in, and mark_narrated_and_advance
    // compares it together with the page, so a page finished before this opening can count as done
    // again after it.
    session_.narration_->new_session();
    session_.narration_feed_.restart();
    session_.ui_events_.push_back(progress_event(kProgressCleared));

    // book_id_ still names the previously open book here, since open_effect is what replaces it.
    // On a first opening there is nothing to silence and this block is skipped.
    if (book_id_) {
        session_.microphone_->close_gate();
        session_.mixer_->pause_narration(false);
        session_.mixer_->flush(audio::kNarrationLane);
        session_.mixer_->flush(audio::kAnswerLane);
        // Both lanes are asked to flush before either is waited for, and the pending sentences and
        // the machine are reset only afterwards, so the old book's audio is gone before the new
        // one loads.
        session_.mixer_->wait_for_flush(audio::kNarrationLane);
        session_.mixer_->wait_for_flush(audio::kAnswerLane);
        session_.mixer_->unduck();
        session_.narration_->clear_pending();
        session_.machine_ = session::machine::Machine{};
    }

    std::string language;
    {
        // Held for this read alone: open_effect takes the same lock, so it must be free again
        // before the dispatch below.
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(language, session_.library_->store.output_language(book_id));
    }
    QD_TRY(session_.voice_->set_language(language));
    QD_TRY(session_.dispatch(events::OpenBook{book_id}));
    // Reached only when the dispatch succeeded, so a book that failed to open is not marked as
    // studied.
    common::MutexLock lock(session_.library_->mutex);
    return session_.library_->store.mark_studied(book_id);
}

// Accepts pages 1 to page_count and reopens the book with a range from that page to the end.
// Seeking to page 12 of 40 stores page 12, sentence 0, and opens the range 12 to 40; open_effect
// then starts at 12, the range's first page.
common::Status OpenBook::seek_page(std::int64_t page) {
    if (!book_id_) return common::fail(std::string(kOpenBookFirst));
    const std::int64_t book_id = *book_id_;
    std::int64_t page_count = 0;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, session_.library_->store.book(book_id));
        if (!book) return common::fail(std::string(kBookNotFound));
        page_count = book->page_count;
    }
    if (page <= 0 || page > page_count) return common::fail(std::string(kPageOutsideBook));
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY(session_.library_->store.save_position(book_id, page, 0));
    }
    // Consumed by the next open_effect, which turns it into requeue_on_resume_ = false.
    position_moved_ = true;
    return open_range(book_id, narration::PageSpan{page, page_count});
}

// Works in two ways. While the machine awaits a style, only the in-memory position is adjusted and
// the choice is handed over as an event. Otherwise a book is already under way, so the style and
// the target page are stored first and the book is reopened from there, because open_effect reads
// both back from the store.
common::Status OpenBook::choose_style_at(std::uint8_t style, std::optional<std::int64_t> page) {
    if (std::holds_alternative<states::AwaitingMode>(session_.machine_.state)) {
        if (page && *page > 1) {
            // A page above 1 is taken as a deliberate choice. Without one, a position already past
            // page 1 is kept, and only a book still at its beginning moves to the style's first
            // lesson.
            position_ = ReadingPosition{*page, 0};
        } else if ((!position_ || position_->page == 1) && book_id_) {
            if (auto start = lesson_start_page(*book_id_, style)) position_ = ReadingPosition{*start, 0};
        }
        return session_.dispatch(events::ModeChosen{style});
    }

    if (!book_id_) return common::fail(std::string(kOpenBookFirst));
    // Must precede Mode::all, which is given the number right below.
    if (style >= answer::prompts::kModeCount) return common::fail(fmt::format("unknown study style {}", style));
    const std::int64_t book_id = *book_id_;
    std::int64_t page_count = 1;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, session_.library_->store.book(book_id));
        if (book) page_count = book->page_count;
    }
    // A book without pages has nowhere to narrate from.
    if (page_count < 1) return common::fail(std::string(kPageOutsideBook));
    {
        common::MutexLock lock(session_.library_->mutex);
        // The stored id is that of kept_style, the same mapping set_style uses, so the reopened
        // book reads back the kept style and not necessarily the chosen one.
        QD_TRY(session_.library_->store.set_mode(book_id, kept_style(Mode::all(style)).id()));
    }

    // With a first lesson on page 9, no page or page 1 gives 9, while page 14 stays 14. Without a
    // lesson start, no page gives the saved page, or 1 if none can be read, and page 1 stays 1. A
    // known lesson start thus outranks the saved position when no page was named.
    std::int64_t target = 1;
    if (page && *page > 1) {
        target = *page;
    } else {
        const std::optional<std::int64_t> start = lesson_start_page(book_id, style);
        if (start && (!page || *page < *start)) {
            target = *start;
        } else if (!page) {
            common::MutexLock lock(session_.library_->mutex);
            auto saved = session_.library_->store.position(book_id);
            target = saved && *saved ? (*saved)->page_ordinal : 1;
        } else {
            target = *page;
        }
    }
    // The early return for books without pages guarantees the lower bound does not exceed the
    // upper one, which std::clamp requires. Page 14 of a 10-page book becomes 10.
    target = std::clamp<std::int64_t>(target, 1, page_count);
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY(session_.library_->store.save_position(book_id, target, 0));
    }
    position_moved_ = true;
    return open_range(book_id, narration::PageSpan{target, page_count});
}

// Stores the preference for any book, but touches playback only when that book is the open one. An
// open book is paused and its queued audio dropped; it is not reopened here but marked for
// reopening at the next resume.
common::Status OpenBook::set_language(std::int64_t book_id, const std::string& language) {
    if (std::ranges::find(kNarrationLanguages, language) == kNarrationLanguages.end())
        return common::fail(std::string(kUnsupportedLanguage));
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(std::string stored, session_.library_->store.language_preference(book_id));
        // Compares preferences, not resolved languages, and returns before playback is disturbed,
        // so choosing the current setting again does not interrupt the learner.
        if (stored == language) return common::ok();
    }

    // An empty book_id_ compares unequal to every id, so with no book open only the store is
    // changed.
    const bool active = book_id_ == book_id;
    if (active) {
        // Pausing comes first: if it fails, the method returns with the jobs, the queued audio and
        // the stored language untouched.
        QD_TRY(session_.pause());
        session_.job_flags_->cancel_all();
        session_.answer_cancel_->store(true);
        // The old session ends before the pending sentences and lanes are emptied, as in
        // open_range, because what was queued is speech in the old language.
        session_.narration_->new_session();
        session_.narration_->clear_pending();
        session_.mixer_->flush(audio::kNarrationLane);
        session_.mixer_->flush(audio::kAnswerLane);
        reopen_on_resume_ = true;
    }

    std::string old_language;
    std::string new_language;
    {
        common::MutexLock lock(session_.library_->mutex);
        // Read before the preference is written, because the resolved language may not change with
        // it. If "auto" already resolved to "en", choosing "en" leaves both values equal and the
        // saved sentence survives.
        QD_TRY_ASSIGN(old_language, session_.library_->store.output_language(book_id));
        QD_TRY(session_.library_->store.set_book_language(book_id, language));
        QD_TRY_ASSIGN(new_language, session_.library_->store.output_language(book_id));
    }
    // A sentence index belongs to the script of one language.
    if (old_language != new_language) {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::SavedPosition> saved, session_.library_->store.position(book_id));
        // The page still holds in the new language; only the sentence goes back to the page's
        // first.
        if (saved) QD_TRY(session_.library_->store.save_position(book_id, saved->page_ordinal, 0));
    }
    if (active) QD_TRY(session_.voice_->set_language(new_language));
    return common::ok();
}

// Stores a position and, when the text is not blank, an announcement to be spoken at the next
// orientation. A blank or absent text clears an earlier announcement, so an old cue is not spoken
// for a new position.
common::Status OpenBook::set_position_announce(std::int64_t book_id, std::int64_t page, std::int64_t sentence_index,
                                                   const std::optional<std::string>& announcement) {
    if (book_id_ == book_id) position_moved_ = true;
    {
        common::MutexLock lock(announcement_mutex_);
        if (announcement && !common::trim_unicode_whitespace(*announcement).empty())
            announcement_ = *announcement;
        else
            announcement_.reset();
    }
    // Only the lower bounds are enforced here: page 0 becomes 1 and sentence -2 becomes 0. The
    // upper page bound is checked by open_effect when it reads the position back.
    const AnnouncedPosition at{book_id, std::max<std::int64_t>(page, 1), std::max<std::int64_t>(sentence_index, 0)};
    {
        common::MutexLock lock(announced_position_mutex_);
        // Left for the next open_effect, which accepts a stored position inside a chosen range
        // only if it matches this one. The lock is released before the library lock is taken;
        // open_effect nests them the other way round, so holding both here could deadlock.
        announced_position_ = at;
    }
    common::MutexLock lock(session_.library_->mutex);
    return session_.library_->store.save_position(at.book_id, at.page, at.sentence_index);
}

// Tears down in order: the session and its jobs are ended first, then the sound is paused and
// emptied, and only then are the machine and the book's fields reset, so nothing still running is
// left to refill the lanes of a closed book.
void OpenBook::close() {
    session_.narration_->new_session();
    // Reaches a reorientation still under way, since orient hands this same flag to its job.
    session_.narration_cancel_->store(true);
    session_.microphone_->close_gate();
    session_.talk_key_->set_armed(false);

    session_.job_flags_->cancel_all();
    session_.job_flags_->clear();

    session_.mixer_->pause_narration(true);
    session_.mixer_->set_expecting(audio::kNarrationLane, false);
    session_.mixer_->flush(audio::kNarrationLane);
    session_.mixer_->flush(audio::kAnswerLane);
    session_.mixer_->unduck();
    session_.narration_->clear_pending();

    // The machine is replaced rather than sent an event, so no transition reports the new state;
    // the State event at the end tells the interface instead.
    session_.machine_ = session::machine::Machine{};
    book_id_.reset();
    style_ = kNoStudyStyle;
    position_.reset();
    range_.reset();
    session_.narration_feed_.restart();

    // The pause set above has to be lifted here: open_range lifts it only when a book is already
    // open, and after closing none is, so the next book would otherwise start silent.
    session_.mixer_->pause_narration(false);
    session_.ui_events_.push_back(progress_event(kProgressCleared));
    session_.ui_events_.push_back(UiEvent::State{session::machine::to_string(session_.machine_.state)});
}

// Gathers what the machine needs to know about the book under one hold of the library lock: its
// style, whether it is analysed, and where to begin. It fills position_ and style_ as it goes and
// reports the result with a Loaded event once the lock is released.
common::Status OpenBook::open_effect(std::int64_t book_id) {
    book_id_ = book_id;
    session_.narration_feed_.drop_exercise_offer();
    session_.talk_turns_.drop_offer();
    // A learner who moved the position before opening hears it from there,
    // not queued again at the next resume.
    requeue_on_resume_ = !std::exchange(position_moved_, false);

    std::optional<session::types::Position> resume;
    bool analysed = false;
    {
        common::MutexLock lock(session_.library_->mutex);
        store::Store& library = session_.library_->store;

        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library.book(book_id));
        if (!book) return common::fail(fmt::format(kNoSuchBook, book_id));

        std::optional<std::string> mode = book->mode;
        bool legacy_brief = false;
        if (mode) {
            if (std::optional<StyleIdUpgrade> upgrade = upgrade_stored_style_id(*mode)) {
                // The new id is written back before the cache upgrade and the script lookup below,
                // both of which are keyed by it. The upgrade therefore happens once, at the first
                // opening that meets the old id.
                QD_TRY(library.set_mode(book_id, upgrade->id));
                mode = std::string(upgrade->id);
                legacy_brief = upgrade->legacy_brief;
                if (upgrade->notice) session_.ui_events_.push_back(UiEvent::Notice{std::string(*upgrade->notice)});
            }
        }
        bool cache_upgraded = false;
        if (mode) {
            QD_TRY_ASSIGN(cache_upgraded, library.upgrade_study_mode_cache(book_id, *mode));
        }

        QD_TRY_ASSIGN(const std::optional<store::SavedPosition> stored, library.position(book_id));
        QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, library.pages(book_id));
        // Relies on the pages coming in ascending order, and uses the last page's own number
        // rather than the count, which would differ if numbers were skipped.
        const std::int64_t last_page = pages.empty() ? 1 : pages.back().ordinal;

        if (book->overview) {
            QD_TRY_ASSIGN(const std::optional<std::string> done, library.setting(store::setting_key::full_document_overview_v3(book_id)));
            // A book counts as analysed only when it has an overview and the setting reads exactly
            // "1"; a missing setting means not analysed.
            analysed = done == "1";
        }

        // A failed read of the outline only loses the lesson start.
        auto sections = library.sections(book_id);
        // Used when no stored position qualifies. A chosen range wins, then the first numbered
        // lesson, then page 1.
        std::int64_t default_start = 1;
        if (range_) {
            default_start = range_->first;
        } else if (sections) {
            if (auto lesson = numbered_section_at(*sections, last_page))
                default_start = static_cast<std::int64_t>(lesson->start_page);
        }

        std::optional<AnnouncedPosition> announced;
        {
            common::MutexLock announced_lock(announced_position_mutex_);
            // Taken out, not copied, so an announcement vouches for one opening only; a later
            // opening of the range needs a new one.
            announced = std::exchange(announced_position_, std::nullopt);
        }

        // Inside a chosen range the stored position counts only where the
        // learner was just told narration would go on.
        std::optional<store::SavedPosition> candidate = stored;
        // For a range of 10 to 20 and a stored page 14, narration resumes at 14 only if page 14 of
        // this book was just announced; otherwise it starts at 10. Without a range the stored
        // position needs no announcement.
        if (candidate && range_) {
            const bool announced_here =
                announced && announced->book_id == book_id && announced->page == candidate->page_ordinal;
            const bool in_range =
                range_->first <= candidate->page_ordinal && candidate->page_ordinal <= range_->last;
            if (!announced_here || !in_range) candidate.reset();
        }
        // Points into the pages vector, so it stays valid only while that vector lives, which is
        // to the end of this block.
        const store::PageRecord* resume_page = nullptr;
        if (candidate && candidate->page_ordinal >= 1 && candidate->page_ordinal <= last_page) {
            auto found = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& p) {
                return p.ordinal == candidate->page_ordinal;
            });
            if (found != pages.end()) resume_page = &*found;
        }
        if (resume_page) {
            // The sentence index holds only for the script it was counted in.
            std::uint32_t sentence = 0;
            // The index survives only if the style was not rewritten from an old brief, its cache
            // was not upgraded, and a script for the style is stored. A failed script lookup
            // counts as no script and restarts the page. With no style there is no script to
            // disagree with, so the index is kept.
            if (!legacy_brief && !cache_upgraded) {
                bool script_kept = !mode;
                if (mode) {
                    auto script = library.script(resume_page->id, *mode);
                    script_kept = script && script->has_value();
                }
                if (script_kept) sentence = sentence_index(candidate->sentence_index);
            }
            resume = session::types::Position{book_id, resume_page->id, resume_page->id, sentence};
            position_ = ReadingPosition{resume_page->ordinal, sentence};
        } else {
            // resume stays empty on this path, so the Loaded event says there is no position to
            // resume, while position_ still holds the page to begin with.
            position_ = ReadingPosition{default_start, 0};
        }

        style_ = kNoStudyStyle;
        if (mode) {
            // An id that matches no known style leaves kNoStudyStyle in place, so the book opens
            // as if no style had been chosen.
            if (std::optional<Mode> style = Mode::from_id(*mode)) style_ = static_cast<std::uint8_t>(style->index());
        }
        if (style_ != kNoStudyStyle) {
            const Mode style = Mode::all(style_);
            session_.narration_->voice().set_emotion(style_emotion(style));
            session_.answerer_->voice().set_emotion(style_emotion(style));
            // Repeats the rule of lesson_start_page on the pages already loaded, since that method
            // would take the library lock held here. A position on page 1 with the first lesson on
            // page 5 moves to 5; one on page 3 stays.
            if (position_->page <= 1 && sections) {
                std::optional<std::int64_t> lesson;
                if (style == Mode::Story) lesson = narration::first_lesson_page(pages);
                if (!lesson) lesson = narration::first_lesson_start(pages, *sections);
                if (lesson && position_->page < *lesson) position_ = ReadingPosition{*lesson, 0};
            }
        }
    }
    // Sent after the lock is released, because effects of this class such as save_position and
    // set_style take it themselves.
    return session_.dispatch(session::machine::events::Loaded{resume, analysed, style_});
}

// The analysis runs on a worker thread with the library path and the current session, so the
// caller does not wait for it.
common::Status OpenBook::analyse() {
    if (!book_id_) return common::fail(std::string(session::kNoActiveBook));
    AnalysisJob job{session_.worker_sender_,          session_.library_database_path_, session_.narration_, *book_id_,
                    session_.narration_->session(), style_ != kNoStudyStyle};
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_analysis_worker(std::move(job)); });
}

// With no book open this quietly succeeds, unlike its neighbours, as there is nothing to ask
// about.
common::Status OpenBook::ask_style() {
    if (!book_id_) return common::ok();
    std::string title;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, session_.library_->store.book(*book_id_));
        if (book) title = book->title;
    }
    session_.ui_events_.push_back(UiEvent::ChooseMode{*book_id_, std::move(title)});
    return common::ok();
}

// Two styles are in play: the kept one is stored and becomes style_, while the chosen one sets the
// emotion of both voices. They differ whenever kept_style maps the choice to another style.
common::Status OpenBook::set_style(std::uint8_t style) {
    if (!book_id_) return common::fail(std::string(session::kNoActiveBook));
    if (style >= answer::prompts::kModeCount) return common::fail(fmt::format("unknown study style {}", style));
    const Mode chosen = Mode::all(style);
    const Mode kept = kept_style(chosen);
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY(session_.library_->store.set_mode(*book_id_, kept.id()));
    }
    // Set only after the store accepted the style, so memory does not run ahead of what is saved.
    style_ = static_cast<std::uint8_t>(kept.index());
    session_.narration_->voice().set_emotion(style_emotion(chosen));
    session_.answerer_->voice().set_emotion(style_emotion(chosen));
    return common::ok();
}

// Hands the preparation of the current page to a worker thread. position_ is settled first because
// the job copies its page and starting sentence.
common::Status OpenBook::generate() {
    if (!book_id_) return common::fail(std::string(session::kNoActiveBook));
    if (style_ == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    const Mode style = Mode::all(style_);
    std::int64_t page = position_ ? position_->page : 1;

    // A book standing at its beginning starts where its first lesson does;
    // a failure here only leaves the page as it is.
    if (page <= 1) {
        auto lesson = [&]() -> std::optional<std::int64_t> {
            // Uses its own connection instead of the library lock, so this lookup does not wait
            // for whoever holds that lock.
            auto opened = store::Store::open_connection(session_.library_database_path_);
            if (!opened) return std::nullopt;
            auto pages = opened->pages(*book_id_);
            auto sections = opened->sections(*book_id_);
            if (!pages || !sections) return std::nullopt;
            std::optional<std::int64_t> start;
            if (style == Mode::Story) start = narration::first_lesson_page(*pages);
            if (!start) start = narration::first_lesson_start(*pages, *sections);
            return start;
        }();
        if (lesson && page < *lesson) {
            position_ = ReadingPosition{*lesson, 0};
            page = *lesson;
        }
    }

    PagePreparationJob job{
        .worker = session_.worker_sender_,
        .library_path = session_.library_database_path_,
        .narration = session_.narration_,
        .book_id = *book_id_,
        .page = page,
        .session = session_.narration_->session(),
        .start_sentence = position_ ? static_cast<std::size_t>(position_->sentence) : 0,
        .lookahead = preparation_lookahead(style, page, range_),
        .style = style,
        .range = range_,
    };
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_page_preparation_worker(std::move(job)); });
}

// Prepares the return to narration after an interruption. Skip moves on one page, from 7 to 8, or
// to 2 when no position is known, since that stands for page 1. Skip and Repeat drop what is
// queued; other kinds leave it to play on.
common::Status OpenBook::orient(std::uint64_t turn, session::machine::OrientKind kind) {
    using session::machine::OrientKind;
    if (!book_id_) return common::fail(std::string(session::kNoActiveBook));
    if (kind == OrientKind::Skip)
        position_ = ReadingPosition{position_ ? position_->page + 1 : 2, 0};
    // Narration is queued afresh at the (new) position when it resumes.
    if (kind == OrientKind::Skip || kind == OrientKind::Repeat) {
        session_.mixer_->flush(audio::kNarrationLane);
        session_.narration_->clear_pending();
    }
    std::optional<std::string> announcement;
    {
        common::MutexLock lock(announcement_mutex_);
        // Taken out under the lock so the cue is spoken once. With none waiting, the machine is
        // told at once that narration may resume; otherwise a worker gets the cue and the turn
        // number.
        announcement = std::exchange(announcement_, std::nullopt);
    }
    if (!announcement) return session_.dispatch(session::machine::events::ResumeReady{turn});

    ReorientJob job{
        .worker = session_.worker_sender_,
        .cue = std::move(*announcement),
        .live = session_.answerer_,
        .cancel = session_.narration_cancel_,
        .mixer = session_.mixer_,
        .turn = turn,
        .book_id = *book_id_,
        .session = session_.narration_->session(),
    };
    return session_.worker_threads_.start([job = std::move(job)]() mutable { run_reorient_worker(std::move(job)); });
}

// An id that no longer belongs to a page is ignored without error. position_ follows only after
// the store write succeeds, so the two agree.
common::Status OpenBook::save_position(const session::types::Position& position) {
    common::MutexLock lock(session_.library_->mutex);
    QD_TRY_ASSIGN(std::optional<std::int64_t> ordinal, session_.library_->store.page_ordinal(position.page_id));
    if (!ordinal) return common::ok();
    QD_TRY(session_.library_->store.save_position(position.book_id, *ordinal, position.sentence_index));
    position_ = ReadingPosition{*ordinal, position.sentence_index};
    return common::ok();
}

// Settles page and sentence, then queues the stored sentences. The library lock is taken afresh
// for each step rather than held throughout, so that recognition and the dispatches run without
// it.
common::Status OpenBook::queue_resume_target() {
    if (!book_id_) return common::fail(std::string(session::kNoActiveBook));
    if (style_ == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    const std::int64_t book_id = *book_id_;
    const Mode style = Mode::all(style_);
    std::int64_t page = position_ ? position_->page : 1;
    std::uint64_t sentence = position_ ? position_->sentence : 0;

    if (is_slice_style(style)) {
        common::MutexLock lock(session_.library_->mutex);
        if (style == Mode::Story) {
            // Without the pages the story simply starts where it stands.
            if (auto pages = session_.library_->store.pages(book_id)) {
                // A position on page 2, sentence 3, with the story beginning on page 4, becomes
                // page 4, sentence 0.
                std::optional<std::int64_t> story_start = narration::first_lesson_page(*pages);
                if (story_start && page < *story_start) {
                    page = *story_start;
                    sentence = 0;
                }
            }
        }
        QD_TRY_ASSIGN(const std::optional<std::int64_t> slice_start,
                      session_.narration_->brief_start_ordinal(session_.library_->store, book_id, style == Mode::Story, page,
                                                      range_));
        // A slice is narrated from its first page, so page 9 in a slice starting at 6 becomes 6
        // and its sentence index is dropped. A position already on the first page keeps its
        // sentence.
        if (slice_start && *slice_start != page) {
            page = *slice_start;
            sentence = 0;
        }
        position_ = ReadingPosition{page, sentence};
    }

    std::vector<store::PageRecord> pages;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(pages, session_.library_->store.pages(book_id));
    }
    auto found = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& p) { return p.ordinal == page; });
    if (found == pages.end()) return common::fail(fmt::format(kNoSuchPage, page));
    // A copy, because recognition may replace its text while pages keeps what was read for the
    // search further down.
    store::PageRecord target = *found;

    // A page style reads the page itself, so a blank page of a scanned PDF
    // is recognised before it is given up. Recognition takes seconds and
    // runs without the library lock; any failure leaves the page as it was.
    if (!is_slice_style(style) && is_blank_page(target.text)) {
        std::optional<std::filesystem::path> source;
        {
            common::MutexLock lock(session_.library_->mutex);
            auto book = session_.library_->store.book(book_id);
            if (book && *book) source = std::filesystem::path((*book)->source_path);
        }
        std::error_code ec;
        if (source && common::ascii_iequals(source->extension().string(), ".pdf") &&
            std::filesystem::exists(*source, ec)) {
            // Pages count from 1 and the recogniser from 0, so page 3 is asked for as index 2.
            auto text = ingest::bundled_ocr::scanned_pdf_single_page(*source, static_cast<std::size_t>(page - 1));
            if (text && !is_blank_page(*text)) {
                {
                    common::MutexLock lock(session_.library_->mutex);
                    (void)session_.library_->store.update_page_text(target.id, *text);
                }
                // Used for this run even if storing the text failed; a successful store spares the
                // next opening the recognition.
                target.text = std::move(*text);
            }
        }
    }

    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(const std::vector<std::string> sentences, session_.library_->store.sentences(target.id, style.id()));
        // With 8 sentences, index 11 becomes 7. The empty check comes first because size() - 1 on
        // an empty list would wrap to a huge number.
        if (!sentences.empty() && sentence > sentences.size() - 1) {
            sentence = sentences.size() - 1;
            position_ = ReadingPosition{page, sentence};
        }
    }

    std::size_t queued = 0;
    {
        common::MutexLock lock(session_.library_->mutex);
        QD_TRY_ASSIGN(queued, session_.narration_->queue_page(session_.library_->store, book_id, target, style,
                                                     static_cast<std::size_t>(sentence), session_.narration_->session()));
    }

    // Queuing nothing is not a dead end while a tail remains, as there is still audio to be fed to
    // the mixer.
    if (queued == 0 && !session_.narration_->has_tail()) {
        const std::optional<std::int64_t> last = range_ ? std::optional(range_->last) : std::nullopt;
        std::optional<store::PageRecord> readable;
        {
            common::MutexLock lock(session_.library_->mutex);
            for (const store::PageRecord& p : pages) {
                // Takes the first later page, up to the range's end, that has text beyond its
                // exercises and is not front matter. From page 5 with 6 blank and 7 front matter,
                // page 8 is chosen.
                if (p.ordinal <= page || (last && p.ordinal > *last)) continue;
                if (is_blank_page(narration::strip_exercise_section(p.text))) continue;
                if (narration::page_is_front_matter(session_.library_->store, book_id, p)) continue;
                readable = p;
                break;
            }
        }
        if (readable) {
            std::size_t queued_next = 0;
            {
                common::MutexLock lock(session_.library_->mutex);
                QD_TRY_ASSIGN(queued_next, session_.narration_->queue_page(session_.library_->store, book_id, *readable, style, 0,
                                                                  session_.narration_->session()));
            }
            // Moved before the ModeChosen event so that generate, which reads position_, prepares
            // this page and not the one with nothing to play.
            position_ = ReadingPosition{readable->ordinal, 0};
            // Its script is not written yet: the machine has it prepared.
            if (queued_next == 0) return session_.dispatch(events::ModeChosen{style_});
            page = readable->ordinal;
        } else if (!session_.narration_->has_tail()) {
            session_.ui_events_.push_back(UiEvent::Error{std::string(kNothingToPlay)});
            return session_.dispatch(events::Failed{session::machine::ErrorKind::PreparationFailed});
        }
    }

    // page is by now the one really queued, so preparation looks ahead from there and not from the
    // page first asked for.
    return session_.narration_feed_.prepare_after(page);
}
// Opens the same book over the same range. Marking the position as moved keeps open_effect from
// asking for the page to be queued again at the next resume.
common::Status OpenBook::reopen() {
    if (!book_id_) return common::ok();
    position_moved_ = true;
    return open_range(*book_id_, range_);
}

void OpenBook::drop_announcement() {
    common::MutexLock lock(announcement_mutex_);
    announcement_.reset();
}

}  // namespace runtime::controller
