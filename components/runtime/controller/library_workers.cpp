// The workers that read or write the library: analysis, page preparation,
// the look-ahead, the following page and the study recap. Each opens its own
// connection and keeps it for its whole run.
#include <cstdio>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

#include "common/text_case.h"
#include "common/unicode.h"
#include "studytext/text_cuts.h"
#include "runtime/controller/slice_lookahead.h"
#include "runtime/controller/worker_thread.h"
#include "runtime/controller/workers.h"
#include "runtime/library.h"
#include "narration/ready_notice.h"
#include "narration/scanned_page.h"
#include "store/store.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;
using answer::prompts::Mode;
using session::machine::ErrorKind;

// Counts the first try too: a failed first attempt is followed by one retry, and a second failure
// is reported.
constexpr int kPreparationAttempts = 2;

// These two styles are prepared as slices that may span pages; the others go page by page.
bool sliced(Mode style) { return style == Mode::Brief || style == Mode::Story; }

// The error as the learner is told it; a tutor failure's technical causes
// go to the error stream instead.
std::string shown(const common::Error& error) { return common::learner_text(error, "Study preparation failed"); }

// A failure to open the library and a failure to prepare come back in the same status, and the
// caller decides whether to log or drop it.
common::Status prepare_ahead_on_own_connection(const LookaheadJob& job) {
    QD_TRY_ASSIGN(store::Store library, open_library(job.library_path));
    return job.narration->prepare_ahead(library, job.book_id, job.style, job.first_page, job.count, job.range,
                                        job.session);
}

// A blank page of a scanned PDF is recognised once and its text stored,
// unless the page changed meanwhile; only the store's error counts.
common::Status repair_scanned_page(store::Store& library, const store::BookRecord& book,
                                   const store::PageRecord& page) {
    // A page that already has text is left alone, so recognition can't overwrite it.
    if (!common::trim_unicode_whitespace(page.text).empty()) return common::ok();
    const std::filesystem::path source(book.source_path);
    std::error_code ec;
    // The error_code overload makes an unreachable file count as not regular instead of throwing.
    // The extension is compared without case, so ".PDF" passes.
    if (!common::ascii_iequals(source.extension().string(), ".pdf") || !std::filesystem::is_regular_file(source, ec))
        return common::ok();
    std::optional<std::string> text = narration::recognise_scanned_page(source, page.ordinal);
    // Finding no text is no error: preparation goes on and treats the page as blank.
    if (!text) return common::ok();
    QD_TRY(library.update_page_text_if_unchanged(page.id, page.text, *text));
    return common::ok();
}

// Prepares the page or slice where narration starts, reports the first audio through a callback,
// and afterwards prepares what follows. The session number taken at the start tells whether the
// result is still wanted.
class PagePreparation {
public:
    explicit PagePreparation(PagePreparationJob& job) : job_(job) {}

    void run() {
        common::Status last = common::ok();
        for (int attempt = 1; attempt <= kPreparationAttempts; ++attempt) {
            last = prepare();
            // Once audio has been reported there is no retry, even if the attempt failed later,
            // because the learner may already be listening. A changed session also ends the loop.
            if (last || prepared_->load() || attempt == kPreparationAttempts || !current()) break;
            ui(UiEvent::Progress{fmt::format(kPageRetry, job_.page), true});
        }
        // A worker whose session has passed ends without a message, so it can't show errors or a
        // failure in the newer session.
        if (!current()) return;
        if (!prepared_->load()) {
            // An attempt can succeed without ever reporting audio; there is then no error to
            // quote, so a fixed text stands in.
            const std::string error = last ? std::string(kNothingPlayable) : shown(last.error());
            ui(UiEvent::Error{fmt::format(kPageNotPrepared, job_.page, without_full_stop(error))});
            job_.worker.send(
                worker_msgs::Event{events::Failed{ErrorKind::PreparationFailed}, job_.book_id, job_.session});
            return;
        }
        // Audio was reported but a later part failed. The learner is told, yet no failure event is
        // sent, and the look-ahead still runs.
        if (!last)
            ui(UiEvent::Error{fmt::format(kPagePartlyWritten, job_.page, without_full_stop(shown(last.error())))});
        if (job_.lookahead > 0) look_ahead();
    }

private:
    bool current() const { return job_.narration->session() == job_.session; }
    void ui(UiEvent event) const { job_.worker.send(worker_msgs::Ui{std::move(event), job_.book_id}); }

    // Runs on the preparing thread at the first audio; reports once, and
    // only while the session is the one the worker started for.
    std::function<void()> reporter(worker_msgs::PagePrepared page_prepared) const {
        // Everything is captured by value and not through this object, so the callback doesn't
        // depend on its lifetime.
        return [narration = job_.narration, worker = job_.worker, prepared = prepared_, page_prepared] {
            // The session is tested first, so a stale call leaves the flag unset. exchange returns
            // the old value: the first caller sees false and sends, later ones see true and
            // return.
            if (narration->session() != page_prepared.session || prepared->exchange(true)) return;
            worker.send(page_prepared);
        };
    }
    std::function<void()> slice_reporter() const {
        // Does the same for slices, but sends the plain prepared event, which names no page or
        // sentence.
        return [narration = job_.narration, worker = job_.worker, prepared = prepared_, book = job_.book_id,
                session = job_.session] {
            if (narration->session() != session || prepared->exchange(true)) return;
            worker.send(worker_msgs::Event{events::Prepared{}, book, session});
        };
    }

    // Each attempt opens the library again and starts over with the scanned-page repair, so a
    // retry uses nothing left from the failed one.
    common::Status prepare() {
        QD_TRY_ASSIGN(store::Store library, open_library(job_.library_path));
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book, library.book(job_.book_id));
        QD_TRY_ASSIGN(const std::vector<store::PageRecord> requested,
                      library.pages_in_range(job_.book_id, job_.page, job_.page));
        if (book && !requested.empty()) QD_TRY(repair_scanned_page(library, *book, requested.front()));

        if (sliced(job_.style))
            return job_.narration->prepare_brief_start(library, job_.book_id, job_.style == Mode::Story, job_.page,
                                                       job_.range, job_.session, job_.start_sentence,
                                                       slice_reporter());

        // Read only after the repair, so that newly recognised text is seen by the search below.
        QD_TRY_ASSIGN(const std::vector<store::PageRecord> pages, library.pages(job_.book_id));
        QD_TRY_ASSIGN(const std::optional<store::BookRecord> book_now, library.book(job_.book_id));
        std::optional<std::size_t> index;
        std::optional<std::int64_t> last_front_matter;
        // Finds the first page from the requested one on that has text to teach. If page 5 is
        // blank, 6 is front matter and 7 is readable, page 7 is taken. The break at the range's
        // end relies on pages being in ascending order.
        for (std::size_t i = 0; i < pages.size() && !index; ++i) {
            const store::PageRecord& page = pages[i];
            if (page.ordinal < job_.page) continue;
            if (job_.range && page.ordinal > job_.range->last) break;
            // The exercise section is stripped first, so a page holding nothing but exercises is
            // passed over like a blank one.
            if (common::trim_unicode_whitespace(narration::strip_exercise_section(page.text)).empty()) continue;
            if (narration::page_is_front_matter(library, job_.book_id, page)) {
                last_front_matter = page.ordinal;
                continue;
            }
            index = i;
        }
        // Front matter gets its own message, which names the pages from the requested one to the
        // range's end or, without a range, to the last front matter page met.
        if (!index && last_front_matter)
            return common::fail(narration::front_matter_not_taught(job_.page, job_.range ? job_.range->last
                                                                                         : *last_front_matter));
        if (!index) return common::fail(std::string(kNoReadableLesson));

        const store::PageRecord& page = pages[*index];
        // The start sentence belongs to the requested page only. With page 5, sentence 8
        // requested, page 5 starts at 8, but if the search moved on to page 7, that starts at 0.
        const std::size_t start = page.ordinal == job_.page ? job_.start_sentence : 0;
        // The report names the page actually chosen, which can lie after the requested one.
        narration::ReadyNotice notice{start, reporter({job_.book_id, job_.session, page.ordinal, start})};
        const std::string title = book_now ? book_now->title : std::string();
        QD_TRY(job_.narration->prepare_page_ep(library, job_.book_id, title, pages, *index, job_.style, job_.session,
                                               std::move(notice)));
        return common::ok();
    }

    // Runs on the same worker once the first audio is out. Page styles take the pages after the
    // requested one: page 5 with a look-ahead of 2 starts at 6 with a count of 2. Slice styles
    // replace that start and range with those of the next slice.
    void look_ahead() {
        LookaheadJob ahead{job_.range, job_.library_path, job_.narration, job_.lookahead, job_.book_id,
                           job_.page + 1, job_.session, job_.style};
        if (sliced(job_.style)) {
            // The connection lives only inside this lambda, so it is closed before the look-ahead
            // opens its own.
            auto next = [&]() -> common::Result<std::optional<SliceAhead>> {
                QD_TRY_ASSIGN(store::Store library, open_library(job_.library_path));
                return slice_ahead(*job_.narration, library, job_.book_id, job_.style == Mode::Story, job_.page,
                                   job_.range);
            }();
            // An error while finding the next slice is treated like having none: the current slice
            // is already playable.
            if (!next || !*next) {
                ui(UiEvent::Progress{std::string(kReadyToStudy), false});
                return;
            }
            ui(UiEvent::Progress{std::string(kPreparingNextLesson), true});
            ahead.first_page = (*next)->first_page;
            ahead.range = (*next)->range;
        } else {
            ui(UiEvent::Progress{fmt::format(kPreparingNextPages, job_.lookahead), true});
        }
        // A failure here goes only to the error stream, since the page being studied isn't
        // affected.
        if (auto done = prepare_ahead_on_own_connection(ahead); !done)
            std::fprintf(stderr, "Background lookahead deferred for book %lld: %s\n",
                         static_cast<long long>(job_.book_id), done.error().display().c_str());
        // Sent after a failure too, so the progress begun above gets its closing message.
        ui(UiEvent::Progress{std::string(kBackgroundComplete), false});
    }

    // Refers to the worker function's own parameter, which outlives this object.
    PagePreparationJob& job_;
    // Shared between run and the callbacks of both attempts, so at most one report goes out over
    // all of them.
    std::shared_ptr<std::atomic<bool>> prepared_ = std::make_shared<std::atomic<bool>>(false);
};

// Prepares the next page while the current one may still be playing and queues it at its first
// audio. It works on one connection, held from opening to the end and used by the callback as
// well.
class FollowingPage {
public:
    explicit FollowingPage(FollowingPageJob& job) : job_(job) {}

    // Returns nothing on success and otherwise the text for the learner. A preparation error takes
    // precedence over one from queueing.
    std::optional<std::string> run() {
        auto opened = open_library(job_.library_path);
        if (!opened) return shown(opened.error());
        library_.emplace(std::move(*opened));

        common::Status prepared = prepare();
        if (!prepared) return shown(prepared.error());
        if (queue_error_) return shown(*queue_error_);
        // Catches the case where no step failed but nothing is left to play, such as a page that
        // produced no audio.
        if (!job_.narration->has_tail() && job_.narration->mixer().queued(0) == 0)
            return fmt::format(kFollowingPageEmpty, job_.page);
        return std::nullopt;
    }

private:
    common::Status prepare() {
        // Captures this object, so the callback may only be called while the object lives.
        auto queue = [this] { queue_page(); };
        if (sliced(job_.style))
            return job_.narration->prepare_brief_start(*library_, job_.book_id, job_.style == Mode::Story, job_.page,
                                                       job_.range, job_.session, 0, queue);
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < job_.pages.size() && !index; ++i)
            if (job_.pages[i].ordinal == job_.page) index = i;
        // A page that isn't in the job's list is no error here; run finds out from the empty
        // queue.
        if (!index) return common::ok();
        QD_TRY(job_.narration->prepare_page_ep(*library_, job_.book_id, job_.title, job_.pages, *index, job_.style,
                                               job_.session, narration::ReadyNotice{0, queue}));
        return common::ok();
    }

    // Queues the page once, at its first audio, unless the session moved on.
    void queue_page() {
        if (queued_ || job_.narration->session() != job_.session) return;
        // Set before the attempt, so a failed queueing isn't repeated by a later callback.
        queued_ = true;
        store::PageRecord page = job_.fallback;
        // The stored row is preferred because it may be newer than the job's copy, which serves
        // when the read fails or finds nothing.
        auto read = library_->pages_in_range(job_.book_id, job_.page, job_.page);
        if (read && !read->empty()) page = read->front();
        auto queued = job_.narration->queue_page(*library_, job_.book_id, page, job_.style, 0, job_.session);
        // The callback can't return a status, so the error is kept for run to pick up after
        // preparation.
        if (!queued) queue_error_ = std::move(queued).error();
    }

    FollowingPageJob& job_;
    std::optional<store::Store> library_;
    bool queued_ = false;
    std::optional<common::Error> queue_error_;
};

}  // namespace

// Makes the book's overview and reports the outcome as a session event. On failure the learner's
// message goes out before the failed event.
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
        // A quiet job drops its failure entirely, while its success is still announced.
        if (job.quiet) return;
        job.worker.send(worker_msgs::Ui{UiEvent::Error{shown(analysed.error())}, job.book_id});
        job.worker.send(worker_msgs::Event{events::Failed{ErrorKind::ImportFailed}, job.book_id, job.session});
    });
}

void run_page_preparation_worker(PagePreparationJob job) noexcept {
    run_guarded("page preparation worker", [&] { PagePreparation(job).run(); });
}

// Differs from the plain look-ahead in that it sends a closing progress message, whether or not
// the preparation succeeded.
void run_resume_lookahead_worker(ResumeLookaheadJob job) noexcept {
    run_guarded("look-ahead worker", [&] {
        (void)prepare_ahead_on_own_connection(job.ahead);
        job.worker.send(
            worker_msgs::Ui{UiEvent::Progress{std::string(kBackgroundComplete), false}, job.ahead.book_id});
    });
}

void run_lookahead_worker(LookaheadJob job) noexcept {
    run_guarded("look-ahead worker", [&] {
        // With nothing to prepare, the library isn't even opened.
        if (job.count == 0) return;
        (void)prepare_ahead_on_own_connection(job);
    });
}

void run_following_page_worker(FollowingPageJob job) noexcept {
    run_guarded("following-page worker", [&] {
        std::optional<std::string> error = FollowingPage(job).run();
        // Sent after success as well, with an empty error, so the receiver must look at the error
        // before treating the page as failed.
        job.worker.send(worker_msgs::PageFailed{std::move(error), job.book_id, job.session, job.page});
    });
}

// Writes the recap for the page span and saves it to the study log. Both steps share one status,
// so a failure in either is reported as a recap that wasn't saved.
void run_recap_worker(RecapJob job) noexcept {
    run_guarded("recap worker", [&] {
        auto saved = [&]() -> common::Status {
            QD_TRY_ASSIGN(store::Store library, open_library(job.library_path));
            QD_TRY_ASSIGN(const std::string recap, job.narration->study_summary(library, job.book_id, job.first_page,
                                                                                job.last_page, job.style));
            return library.save_study_log(job.book_id, job.first_page, job.last_page, recap);
        }();
        UiEvent event = saved ? UiEvent(UiEvent::Notice{std::string(kRecapSaved)})
                              : UiEvent(UiEvent::Error{fmt::format(kRecapNotSaved, shown(saved.error()))});
        // Carries the book but no session, so the message isn't tied to the session that asked for
        // the recap.
        job.worker.send(worker_msgs::Ui{std::move(event), job.book_id});
    });
}

}  // namespace runtime::controller
