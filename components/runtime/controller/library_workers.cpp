// The workers that read or write the library: analysis, page preparation,
// the look-ahead, the following page and the study recap.
#include <fmt/format.h>

#include "runtime/controller/worker_thread.h"
#include "runtime/library.h"
#include "store/store.h"
#include "runtime/controller/workers.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
using session::machine::ErrorKind;

constexpr std::string_view kNotAvailable = "{} is not available in this version yet";

}  // namespace

void run_analysis_worker(AnalysisJob job) noexcept {
    run_guarded("analysis worker", [&] {
        auto analysed = [&]() -> common::Status {
            QD_TRY_ASSIGN(store::Store library, open_library(job.library_path));
            QD_TRY(job.narration->overview(library, job.book_id));
            return common::ok();
        }();
        if (analysed) {
            job.worker.send(worker_msgs::Event{events::Analysed{}, job.book_id, job.session});
            return;
        }
        if (job.quiet) return;
        job.worker.send(worker_msgs::Ui{UiEvent::Error{analysed.error().display()}, job.book_id});
        job.worker.send(worker_msgs::Event{events::Failed{ErrorKind::ImportFailed}, job.book_id, job.session});
    });
}

void run_page_preparation_worker(PagePreparationJob job) noexcept {
    run_guarded("page preparation worker", [&] {
        job.worker.send(
            worker_msgs::Ui{UiEvent::Error{fmt::format(kNotAvailable, "Page preparation")}, job.book_id});
        job.worker.send(worker_msgs::Event{events::Failed{ErrorKind::PreparationFailed}, job.book_id, job.session});
    });
}

void run_resume_lookahead_worker(ResumeLookaheadJob job) noexcept {
    run_guarded("look-ahead worker", [&] {
        job.worker.send(worker_msgs::Ui{UiEvent::Progress{std::string(kBackgroundComplete), false}, job.ahead.book_id});
    });
}

void run_lookahead_worker(LookaheadJob) noexcept {}

void run_following_page_worker(FollowingPageJob job) noexcept {
    run_guarded("following-page worker", [&] {
        job.worker.send(
            worker_msgs::PageFailed{fmt::format(kNotAvailable, "Following-page preparation"), job.book_id, job.session});
    });
}

void run_recap_worker(RecapJob job) noexcept {
    run_guarded("recap worker", [&] {
        auto saved = [&]() -> common::Status {
            QD_TRY_ASSIGN(store::Store library, open_library(job.library_path));
            QD_TRY_ASSIGN(const std::string recap, job.narration->study_summary(library, job.book_id, job.first_page,
                                                                                job.last_page, job.style));
            return library.save_study_log(job.book_id, job.first_page, job.last_page, recap);
        }();
        UiEvent event = saved ? UiEvent(UiEvent::Notice{std::string(kRecapSaved)})
                              : UiEvent(UiEvent::Error{fmt::format(kRecapNotSaved, saved.error().display())});
        job.worker.send(worker_msgs::Ui{std::move(event), job.book_id});
    });
}

}  // namespace runtime::controller
