// The OpenBook effect: the book becomes the session's active book, an older
// stored study style id is brought up to date, and the place where narration
// starts is settled (the stored position when it still fits the book, the
// chosen page range and the announcement, else the range's start, the first
// numbered lesson or page 1). The voices take the style's emotion, and the
// machine hears `Loaded`.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "runtime/controller/legacy_style_ids.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/study_style_rules.h"
#include "live/live.h"
#include "store/setting_keys.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

using answer::prompts::Mode;

constexpr std::string_view kNoSuchBook = "book {} does not exist";

std::uint32_t sentence_index(std::int64_t stored) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(stored, 0, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

common::Status StudyRuntime::open_book_effect(std::int64_t book_id) {
    active_book_ = book_id;
    exercise_offer_.reset();
    knowledge_check_offered_ = false;
    // A learner who moved the position before opening hears it from there,
    // not queued again at the next resume.
    requeue_on_resume_ = !std::exchange(position_moved_, false);

    std::optional<session::types::Position> resume;
    bool analysed = false;
    {
        std::lock_guard lock(library_->mutex);
        store::Store& library = library_->store;

        QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library.book(book_id));
        if (!book) return common::fail(fmt::format(kNoSuchBook, book_id));

        std::optional<std::string> mode = book->mode;
        bool legacy_brief = false;
        if (mode) {
            if (std::optional<StyleIdUpgrade> upgrade = upgrade_stored_style_id(*mode)) {
                QD_TRY(library.set_mode(book_id, upgrade->id));
                mode = std::string(upgrade->id);
                legacy_brief = upgrade->legacy_brief;
                if (upgrade->notice) ui_events_.push_back(UiEvent::Notice{std::string(*upgrade->notice)});
            }
        }
        bool cache_upgraded = false;
        if (mode) {
            QD_TRY_ASSIGN(cache_upgraded, library.upgrade_study_mode_cache(book_id, *mode));
        }

        QD_TRY_ASSIGN(const std::optional<store::SavedPosition> stored, library.position(book_id));
        QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, library.pages(book_id));
        const std::int64_t last_page = pages.empty() ? 1 : pages.back().ordinal;

        if (book->overview) {
            QD_TRY_ASSIGN(const std::optional<std::string> done, library.setting(store::setting_key::full_document_overview_v3(book_id)));
            analysed = done == "1";
        }

        // A failed read of the outline only loses the lesson start.
        auto sections = library.sections(book_id);
        std::int64_t default_start = 1;
        if (page_range_) {
            default_start = page_range_->first;
        } else if (sections) {
            if (auto lesson = numbered_section_at(*sections, last_page))
                default_start = static_cast<std::int64_t>(lesson->start_page);
        }

        std::optional<AnnouncedPosition> announced;
        {
            std::lock_guard announced_lock(announced_position_mutex_);
            announced = std::exchange(announced_position_, std::nullopt);
        }

        // Inside a chosen range the stored position counts only where the
        // learner was just told narration would go on.
        std::optional<store::SavedPosition> candidate = stored;
        if (candidate && page_range_) {
            const bool announced_here =
                announced && announced->book_id == book_id && announced->page == candidate->page_ordinal;
            const bool in_range =
                page_range_->first <= candidate->page_ordinal && candidate->page_ordinal <= page_range_->last;
            if (!announced_here || !in_range) candidate.reset();
        }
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
            if (!legacy_brief && !cache_upgraded) {
                bool script_kept = !mode;
                if (mode) {
                    auto script = library.script(resume_page->id, *mode);
                    script_kept = script && script->has_value();
                }
                if (script_kept) sentence = sentence_index(candidate->sentence_index);
            }
            resume = session::types::Position{book_id, resume_page->id, resume_page->id, sentence};
            reading_position_ = ReadingPosition{resume_page->ordinal, sentence};
        } else {
            reading_position_ = ReadingPosition{default_start, 0};
        }

        study_style_ = kNoStudyStyle;
        if (mode) {
            if (std::optional<Mode> style = Mode::from_id(*mode)) study_style_ = static_cast<std::uint8_t>(style->index());
        }
        if (study_style_ != kNoStudyStyle) {
            const Mode style = Mode::all(study_style_);
            narration_->voice().set_emotion(style_emotion(style));
            answerer_->voice().set_emotion(style_emotion(style));
            if (reading_position_->page <= 1 && sections) {
                std::optional<std::int64_t> lesson;
                if (style == Mode::Story) lesson = narration::first_lesson_page(pages);
                if (!lesson) lesson = narration::first_lesson_start(pages, *sections);
                if (lesson && reading_position_->page < *lesson) reading_position_ = ReadingPosition{*lesson, 0};
            }
        }
    }
    return dispatch(session::machine::events::Loaded{resume, analysed, study_style_});
}

}  // namespace runtime::controller
