// The bodies of the study session's short-lived worker threads: page
// preparation, analysis, look-ahead, timers, spoken cues, fillers, quiz
// questions and the study recap. The session's effect executor starts each
// with spawn_thread (worker_thread.h) and keeps the handle; nothing waits
// for them.
//
// Each job holds copies or shared handles of everything its worker touches,
// so nothing goes away under it. A worker reports only through the worker
// channel (WorkerMsg), tagged with the book and narration session it was
// started for, and through the shared cancel flags. Workers that read or
// write the library open their own connection from `library_path` and drop
// it when they end. Every body is noexcept: an exception is caught and
// logged inside it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/prompts/mode.h"
#include "common/channel.h"
#include "runtime/controller/worker_msg.h"
#include "live/live.h"
#include "narration/lesson_source.h"
#include "narration/narration.h"
#include "store/pages.h"

namespace audio {
class Mixer;
}
namespace llm {
class Client;
}

namespace runtime::controller {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
using PageRange = narration::PageSpan;

// --- Texts the workers show --------------------------------------------------

inline constexpr std::string_view kPageRetry = "Page {} didn't come through. Trying again…";
inline constexpr std::string_view kPagePartlyWritten =
    "Couldn't finish writing page {}: {}. Narration continues with what's ready.";
inline constexpr std::string_view kPageNotPrepared = "Couldn't prepare page {}: {}. Tap Retry to try again.";
inline constexpr std::string_view kNothingPlayable = "No playable narration was prepared for this page";
inline constexpr std::string_view kNoReadableLesson =
    "No readable lesson text is available in the selected page range. Check the source PDF or choose another "
    "chapter.";
inline constexpr std::string_view kFollowingPageEmpty =
    "No playable narration was prepared for page {}. Choose another page or try again.";
inline constexpr std::string_view kReadyToStudy = "Ready to study";
inline constexpr std::string_view kPreparingNextLesson = "Preparing the next lesson while you listen…";
inline constexpr std::string_view kPreparingNextPages = "Preparing the next {} pages while you listen…";
inline constexpr std::string_view kBackgroundComplete = "Background preparation complete";
inline constexpr std::string_view kRecapSaved = "Your study recap was saved to the library.";
inline constexpr std::string_view kRecapNotSaved = "The study ended, but its recap could not be saved: {}";
inline constexpr std::string_view kPreviewText = "This is a preview of the selected voice.";
inline constexpr std::string_view kCueFailed = "Could not speak tutor transition: {}";

// --- Jobs ------------------------------------------------------------------------

// Effect Analyse: the book's overview.
struct AnalysisJob {
    common::Sender<WorkerMsg> worker;
    std::string library_path;
    std::shared_ptr<narration::Narration> narration;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    // The book already has a style, so analysis runs beside preparation and
    // its failure is not shown.
    bool quiet = false;
};

// Effect Generate: the page (or brief slice) at `page`, then the look-ahead.
struct PagePreparationJob {
    common::Sender<WorkerMsg> worker;
    std::string library_path;
    std::shared_ptr<narration::Narration> narration;
    std::int64_t book_id = 0;
    std::int64_t page = 0;  // ordinal
    std::uint64_t session = 0;
    // The resume target's sentence, else 0.
    std::size_t start_sentence = 0;
    // Pages (or slices) to prepare ahead once the page plays: 2 for the brief
    // and story styles, else up to 10 within the range.
    std::size_t lookahead = 0;
    answer::prompts::Mode style = answer::prompts::Mode::Detailed;
    std::optional<PageRange> range;
};

// Effect FinishListening: a short filler while the answer is on its way.
struct FillerJob {
    // The turn's job flag; CancelAnswer sets it.
    CancelFlag cancel;
    std::shared_ptr<live::Live> live;
    std::uint64_t turn = 0;
};

// Effects StartDuckTimer and StartSettleTimer.
struct TimerJob {
    common::Sender<WorkerMsg> worker;
    std::chrono::nanoseconds duration{0};
    std::uint64_t turn = 0;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    // DuckElapsed when set, TimerFired otherwise.
    bool duck = false;
};

// Effect Orient with a pending cue: the cue, then ResumeReady.
struct ReorientJob {
    common::Sender<WorkerMsg> worker;
    std::string cue;
    std::shared_ptr<live::Live> live;
    // The narration cancel flag at the time of the effect.
    CancelFlag cancel;
    std::shared_ptr<audio::Mixer> mixer;
    std::uint64_t turn = 0;
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
};

// Pages (or slices) prepared ahead of the one playing.
struct LookaheadJob {
    std::optional<PageRange> range;
    std::string library_path;
    std::shared_ptr<narration::Narration> narration;
    std::size_t count = 0;
    std::int64_t book_id = 0;
    std::int64_t first_page = 0;
    std::uint64_t session = 0;
    answer::prompts::Mode style = answer::prompts::Mode::Detailed;
};

// Effect ResumeBackground: the look-ahead, then "Background preparation
// complete".
struct ResumeLookaheadJob {
    common::Sender<WorkerMsg> worker;
    LookaheadJob ahead;
};

// Moving to the following page: prepares and queues it, then PageFailed.
struct FollowingPageJob {
    common::Sender<WorkerMsg> worker;
    std::string library_path;
    std::shared_ptr<narration::Narration> narration;
    std::int64_t book_id = 0;
    std::string title;
    std::int64_t page = 0;  // ordinal
    answer::prompts::Mode style = answer::prompts::Mode::Detailed;
    std::uint64_t session = 0;
    std::vector<store::PageRecord> pages;
    // Queued when the page cannot be read back.
    store::PageRecord fallback;
    // The selected pages; brief slices stay inside them.
    std::optional<PageRange> range;
};

// Finishing a section or book: the closing words.
struct FinishSpeechJob {
    std::shared_ptr<live::Live> live;
    std::string text;
    CancelFlag cancel;
    std::uint64_t turn = 0;
};

// Finishing a section or book: the recap, stored with the study log.
struct RecapJob {
    common::Sender<WorkerMsg> worker;
    std::string library_path;
    std::shared_ptr<narration::Narration> narration;
    std::int64_t book_id = 0;
    std::int64_t first_page = 0;
    std::int64_t last_page = 0;
    answer::prompts::Mode style = answer::prompts::Mode::Detailed;
};

struct PreviewJob {
    std::shared_ptr<live::Live> live;
    std::uint64_t turn = 0;
};

// A spoken tutor cue; CueFinished once its audio has drained.
struct CueJob {
    // Errors are shown only while a book is open.
    std::optional<std::int64_t> book_id;
    common::Sender<WorkerMsg> worker;
    std::string text;
    std::shared_ptr<live::Live> live;
    // The narration cancel flag installed for the cue.
    CancelFlag cancel;
    std::uint64_t turn = 0;
    std::uint64_t session = 0;
    std::uint64_t generation = 0;
};

// A quiz question read aloud.
struct QuizSpeechJob {
    common::Sender<WorkerMsg> worker;
    std::string text;
    std::shared_ptr<live::Live> live;
    CancelFlag cancel;
    std::shared_ptr<audio::Mixer> mixer;
    std::uint64_t turn = 0;
    std::uint64_t speech_id = 0;
};

// --- Bodies ------------------------------------------------------------------------

void run_analysis_worker(AnalysisJob job) noexcept;
void run_page_preparation_worker(PagePreparationJob job) noexcept;
// Opens a connection to the tutor ahead of the answer; errors are dropped.
void run_tutor_warm_up(std::shared_ptr<const llm::Client> tutor) noexcept;
void run_thinking_filler(FillerJob job) noexcept;
void run_timer_worker(TimerJob job) noexcept;
void run_reorient_worker(ReorientJob job) noexcept;
void run_resume_lookahead_worker(ResumeLookaheadJob job) noexcept;
void run_lookahead_worker(LookaheadJob job) noexcept;
void run_following_page_worker(FollowingPageJob job) noexcept;
void run_finish_speech_worker(FinishSpeechJob job) noexcept;
void run_recap_worker(RecapJob job) noexcept;
void run_preview_worker(PreviewJob job) noexcept;
void run_cue_worker(CueJob job) noexcept;
void run_quiz_speech_worker(QuizSpeechJob job) noexcept;

// The thinking filler's words for a turn and the learner's final transcript
// of that turn (empty when the transcript is of another turn).
std::string_view thinking_filler(std::string_view transcript, std::uint64_t turn);

}  // namespace runtime::controller
