// Narration starting at the reading position: the position is settled for
// the style (a story starts at its own text, brief and story styles at the
// start of the slice that holds the page, a sentence index past the script
// at its last sentence), a blank scanned page gets one recognition, the
// page's stored sentences are queued, a page with nothing to play gives way
// to the next readable one, and the pages after it are prepared on a worker.
#include "runtime/controller/study_runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/bundled_ocr.h"
#include "runtime/controller/slice_lookahead.h"
#include "runtime/controller/study_style_rules.h"
#include "runtime/controller/workers.h"
#include "session/messages.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
using answer::prompts::Mode;

constexpr std::string_view kNoSuchPage = "page {} does not exist";
constexpr std::string_view kNothingToPlay =
    "No playable narration is available at this position. Choose a lesson chapter or tap Retry.";

bool is_blank_page(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

}  // namespace

common::Status StudyRuntime::queue_resume_target() {
    if (!active_book_) return common::fail(std::string(session::kNoActiveBook));
    if (study_style_ == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    const std::int64_t book_id = *active_book_;
    const Mode style = Mode::all(study_style_);
    std::int64_t page = reading_position_ ? reading_position_->page : 1;
    std::uint64_t sentence = reading_position_ ? reading_position_->sentence : 0;

    if (is_slice_style(style)) {
        std::lock_guard lock(library_->mutex);
        if (style == Mode::Story) {
            // Without the pages the story simply starts where it stands.
            if (auto pages = library_->store.pages(book_id)) {
                std::optional<std::int64_t> story_start = narration::first_lesson_page(*pages);
                if (story_start && page < *story_start) {
                    page = *story_start;
                    sentence = 0;
                }
            }
        }
        QD_TRY_ASSIGN(const std::optional<std::int64_t> slice_start,
                      narration_->brief_start_ordinal(library_->store, book_id, style == Mode::Story, page,
                                                      page_range_));
        if (slice_start && *slice_start != page) {
            page = *slice_start;
            sentence = 0;
        }
        reading_position_ = ReadingPosition{page, sentence};
    }

    std::vector<store::PageRecord> pages;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(pages, library_->store.pages(book_id));
    }
    auto found = std::find_if(pages.begin(), pages.end(), [&](const store::PageRecord& p) { return p.ordinal == page; });
    if (found == pages.end()) return common::fail(fmt::format(kNoSuchPage, page));
    store::PageRecord target = *found;

    // A page style reads the page itself, so a blank page of a scanned PDF
    // is recognised before it is given up. Recognition takes seconds and
    // runs without the library lock; any failure leaves the page as it was.
    if (!is_slice_style(style) && is_blank_page(target.text)) {
        std::optional<std::filesystem::path> source;
        {
            std::lock_guard lock(library_->mutex);
            auto book = library_->store.book(book_id);
            if (book && *book) source = std::filesystem::path((*book)->source_path);
        }
        std::error_code ec;
        if (source && common::ascii_iequals(source->extension().string(), ".pdf") &&
            std::filesystem::exists(*source, ec)) {
            auto text = ingest::bundled_ocr::scanned_pdf_single_page(*source, static_cast<std::size_t>(page - 1));
            if (text && !is_blank_page(*text)) {
                {
                    std::lock_guard lock(library_->mutex);
                    (void)library_->store.update_page_text(target.id, *text);
                }
                target.text = std::move(*text);
            }
        }
    }

    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(const std::vector<std::string> sentences, library_->store.sentences(target.id, style.id()));
        if (!sentences.empty() && sentence > sentences.size() - 1) {
            sentence = sentences.size() - 1;
            reading_position_ = ReadingPosition{page, sentence};
        }
    }

    std::size_t queued = 0;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(queued, narration_->queue_page(library_->store, book_id, target, style,
                                                     static_cast<std::size_t>(sentence), narration_->session()));
    }

    if (queued == 0 && !narration_->has_tail()) {
        const std::optional<std::int64_t> last = page_range_ ? std::optional(page_range_->last) : std::nullopt;
        std::optional<store::PageRecord> readable;
        {
            std::lock_guard lock(library_->mutex);
            for (const store::PageRecord& p : pages) {
                if (p.ordinal <= page || (last && p.ordinal > *last)) continue;
                if (is_blank_page(narration::strip_exercise_section(p.text))) continue;
                if (narration::page_is_front_matter(library_->store, book_id, p)) continue;
                readable = p;
                break;
            }
        }
        if (readable) {
            std::size_t queued_next = 0;
            {
                std::lock_guard lock(library_->mutex);
                QD_TRY_ASSIGN(queued_next, narration_->queue_page(library_->store, book_id, *readable, style, 0,
                                                                  narration_->session()));
            }
            reading_position_ = ReadingPosition{readable->ordinal, 0};
            // Its script is not written yet: the machine has it prepared.
            if (queued_next == 0) return dispatch(events::ModeChosen{study_style_});
            page = readable->ordinal;
        } else if (!narration_->has_tail()) {
            ui_events_.push_back(UiEvent::Error{std::string(kNothingToPlay)});
            return dispatch(events::Failed{session::machine::ErrorKind::PreparationFailed});
        }
    }

    return prepare_after(page);
}

common::Status StudyRuntime::prepare_after(std::int64_t page) {
    if (!active_book_ || study_style_ == kNoStudyStyle) return common::ok();
    const Mode style = Mode::all(study_style_);
    LookaheadJob job;
    job.range = page_range_;
    job.library_path = library_database_path_;
    job.narration = narration_;
    job.book_id = *active_book_;
    job.session = narration_->session();
    job.style = style;
    if (!is_slice_style(style)) {
        job.first_page = page + 1;
        job.count = pages_ahead(page, page_range_);
    } else {
        std::optional<SliceAhead> next;
        {
            std::lock_guard lock(library_->mutex);
            QD_TRY_ASSIGN(next, slice_ahead(*narration_, library_->store, *active_book_, style == Mode::Story, page,
                                            page_range_));
        }
        job.first_page = next ? next->first_page : page + 1;
        job.count = next ? kSlicesAhead : 0;
        if (next) job.range = next->range;
    }
    // Started even with nothing to prepare; it then ends at once.
    return worker_threads_.start([job = std::move(job)]() mutable { run_lookahead_worker(std::move(job)); });
}

}  // namespace runtime::controller
