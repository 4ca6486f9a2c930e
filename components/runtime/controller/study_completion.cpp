// The end of a study: nothing is left to narrate (the book's end, the end
// of a story or brief reading, or a page range that could not be carried
// on). The learner reads and hears the closing message, the machine leaves
// Narrating, and a recap of the studied pages is saved to the study log on
// a worker.
#include "runtime/controller/study_runtime.h"

#include <variant>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "runtime/controller/workers.h"
#include "session/messages.h"

namespace runtime::controller {

namespace {

using answer::prompts::Mode;

constexpr std::string_view kSectionFinished = "Narration has finished for the selected section.";
constexpr std::string_view kBriefFinished =
    "The brief narration has finished. You can still browse the original pages.";
constexpr std::string_view kStoryFinished =
    "The story narration has finished. You can still browse the original pages.";
constexpr std::string_view kBookFinished = "Narration has finished at the end of the book.";

}  // namespace

common::Status StudyRuntime::finish_study(std::int64_t book_id) {
    // A second end signal of the same study finds the machine moved on.
    if (!std::holds_alternative<session::machine::states::Narrating>(machine_.state)) return common::ok();

    std::int64_t page_count = 0;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library_->store.book(book_id));
        if (book) page_count = book->page_count;
    }

    std::string_view closing = kBookFinished;
    mixer_->set_expecting(audio::kNarrationLane, false);
    if (page_range_ && page_range_->last < page_count) {
        closing = kSectionFinished;
    } else if (study_style_ == Mode::Brief) {
        closing = kBriefFinished;
    } else if (study_style_ == Mode::Story) {
        closing = kStoryFinished;
        if (page_count > 0) ui_events_.push_back(UiEvent::StoryFinished{book_id, page_count});
    }

    QD_TRY(dispatch(session::machine::events::NarrationEnded{}));
    ui_events_.push_back(UiEvent::Notice{std::string(closing)});
    // Ending narration flushed the answer lane; the closing words must not
    // be queued before that flush is carried out, or they go unheard.
    mixer_->wait_for_flush(audio::kAnswerLane);

    FinishSpeechJob speech{answerer_, std::string(closing), narration_cancel_, machine_.turn};
    QD_TRY(worker_threads_.start([job = std::move(speech)]() mutable { run_finish_speech_worker(std::move(job)); }));

    std::vector<store::PageRecord> pages;
    {
        std::lock_guard lock(library_->mutex);
        QD_TRY_ASSIGN(pages, library_->store.pages(book_id));
    }
    const std::int64_t first_page = page_range_ ? page_range_->first : 1;
    const std::int64_t last_page = page_range_ ? page_range_->last : (pages.empty() ? 1 : pages.back().ordinal);
    return save_completed_study(book_id, first_page, last_page);
}

common::Status StudyRuntime::save_completed_study(std::int64_t book_id, std::int64_t first_page,
                                                  std::int64_t last_page) {
    if (study_style_ == kNoStudyStyle) return common::fail(std::string(session::kNoStyleSelected));
    RecapJob job{worker_sender_, library_database_path_, narration_, book_id, first_page, last_page,
                 Mode::all(study_style_)};
    return worker_threads_.start([job = std::move(job)]() mutable { run_recap_worker(std::move(job)); });
}

}  // namespace runtime::controller
