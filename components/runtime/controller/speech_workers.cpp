// The workers that speak on the tutor lane (filler, re-orientation cue,
// tutor cue, quiz question, closing words, voice preview), the tutor
// warm-up and the timers.
#include <chrono>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "audio/mixer.h"
#include "common/text_case.h"
#include "llm/client.h"
#include "runtime/controller/last_transcript.h"
#include "runtime/controller/worker_thread.h"
#include "runtime/controller/workers.h"

namespace runtime::controller {

namespace {

namespace events = session::machine::events;

// Twenty checks with a pause between them, not after the last, give the answer 19 x 50 ms = 950 ms
// to arrive before a filler is spoken.
constexpr int kFillerChecks = 20;
constexpr std::chrono::milliseconds kFillerStep{50};
constexpr std::chrono::milliseconds kCueDrainStep{20};

constexpr std::string_view kGeneralFillers[] = {
    "Let me think about that.",     "Good point, let me check.",    "Right, let's break that down.",
    "Give me a quick second.",      "Let me look closely at that.", "Just a moment on that.",
};

// A plain substring search, so "examples" also matches "example".
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles)
        if (text.find(needle) != std::string_view::npos) return true;
    return false;
}

}  // namespace

std::string_view thinking_filler(std::string_view transcript, std::uint64_t turn) {
    const std::string text = common::ascii_lower(transcript);
    const bool even = turn % 2 == 0;
    if (contains_any(text, {"understand", "what i'm saying", "what im saying", "you get me"}))
        return even ? "Yeah, I hear you, let me think." : "Got what you mean, one sec.";
    if (contains_any(text, {"example", "analogy"}))
        return even ? "Let me think of a good example." : "Sure, let me pull up a fresh example.";
    return kGeneralFillers[turn % std::size(kGeneralFillers)];
}

void run_tutor_warm_up(std::shared_ptr<const llm::Client> tutor) noexcept {
    run_guarded("tutor warm-up", [&] { (void)tutor->warm(); });
}

void run_thinking_filler(FillerJob job) noexcept {
    run_guarded("thinking filler", [&] {
        for (int check = 0; check < kFillerChecks; ++check) {
            // Sound queued on the answer lane means there is no silence left to fill.
            if (job.cancel->load() || job.live->mixer().queued(live::kAnswerLane) > 0) return;
            if (check + 1 < kFillerChecks) std::this_thread::sleep_for(kFillerStep);
        }
        const LastTranscript last = LAST_TRANSCRIPT.load();
        // The stored transcript may belong to another turn; an empty text then leads to a general
        // filler. The view points into the local copy, which lives until the call below returns.
        const std::string_view transcript = last.turn == job.turn ? std::string_view(last.text) : std::string_view();
        (void)job.live->say_until_cancelled(thinking_filler(transcript, job.turn), job.turn, *job.cancel);
    });
}

void run_timer_worker(TimerJob job) noexcept {
    run_guarded("timer", [&] {
        // The sleep cannot be cut short, so the event carries its turn, book and session for the
        // receiver to match against the current ones.
        std::this_thread::sleep_for(job.duration);
        session::machine::Event event = job.duck ? session::machine::Event(events::DuckElapsed{job.turn})
                                                 : session::machine::Event(events::TimerFired{job.turn});
        job.worker.send(worker_msgs::Event{std::move(event), job.book_id, job.session});
    });
}

void run_reorient_worker(ReorientJob job) noexcept {
    run_guarded("re-orientation worker", [&] {
        (void)job.live->say_until_cancelled(job.cue, job.turn, *job.cancel);
        (void)job.mixer->wait_idle(live::kAnswerLane);
        // Cancelling may come during the speech or the wait, and then no resume is announced. A
        // cue that merely failed to be spoken still leads to ResumeReady, so narration is not held
        // up by it.
        if (job.cancel->load()) return;
        job.worker.send(worker_msgs::Event{events::ResumeReady{job.turn}, job.book_id, job.session});
    });
}

void run_finish_speech_worker(FinishSpeechJob job) noexcept {
    run_guarded("closing speech", [&] { (void)job.live->say_until_cancelled(job.text, job.turn, *job.cancel); });
}

void run_preview_worker(PreviewJob job) noexcept {
    run_guarded("voice preview", [&] {
        // The speaking call needs a cancel flag, and a preview has none of its own, so it gets one
        // that is never set.
        const std::atomic<bool> never{false};
        auto said = job.live->say_until_cancelled(kPreviewText, job.turn, never);
        if (!said) std::fprintf(stderr, "Voice preview failed: %s\n", said.error().display().c_str());
    });
}

void run_cue_worker(CueJob job) noexcept {
    run_guarded("tutor cue", [&] {
        auto said = job.live->say_until_cancelled(job.text, job.turn, *job.cancel);
        // The error is shown only for a cue tied to a book. Either way the worker carries on, and
        // a failed cue still ends with CueFinished unless it is cancelled.
        if (!said && job.book_id)
            job.worker.send(
                worker_msgs::Ui{UiEvent::Error{fmt::format(kCueFailed, said.error().message())}, *job.book_id});
        // The queue is polled so that the cancel flag is looked at between the 20 ms pauses while
        // the cue plays out.
        while (!job.cancel->load() && job.live->mixer().queued(live::kAnswerLane) > 0)
            std::this_thread::sleep_for(kCueDrainStep);
        if (job.cancel->load()) return;
        job.worker.send(worker_msgs::CueFinished{job.session, job.generation});
    });
}

void run_quiz_speech_worker(QuizSpeechJob job) noexcept {
    run_guarded("quiz question speech", [&] {
        auto said = job.live->say_until_cancelled(job.text, job.turn, *job.cancel);
        // Looked at before the result, so a cancelled question reports neither failure nor
        // completion.
        if (job.cancel->load()) return;
        if (!said) {
            job.worker.send(worker_msgs::UiAlways{UiEvent::QuizSpeechFailed{job.speech_id, said.error().display()}});
            return;
        }
        (void)job.mixer->wait_idle(live::kAnswerLane);
        // Checked again because the question may be cancelled while its sound plays out.
        if (job.cancel->load()) return;
        job.worker.send(worker_msgs::UiAlways{UiEvent::QuizSpeechFinished{job.speech_id}});
    });
}

}  // namespace runtime::controller
