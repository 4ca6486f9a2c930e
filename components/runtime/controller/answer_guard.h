// The time-out guard of one answer: it waits for the answer worker's done
// signal and, when the signal does not come in time or the worker ends
// without it, cancels the answer and reports it aborted. Runs on a session
// worker thread of its own, started before the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/channel.h"
#include "runtime/controller/worker_msg.h"

namespace runtime::controller {

// The worker's one message to its guard: the tutor has answered.
struct AnswerDone {};

inline constexpr std::string_view kAnswerTimedOut =
    "The tutor connection took too long. Narration is paused; please try again.";

// 30 s per chapter source, and 30 s more.
std::chrono::milliseconds answer_timeout(std::size_t chapter_sources);

struct TimeoutGuardJob {
    common::Receiver<AnswerDone> done;
    common::Sender<WorkerMsg> worker;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::chrono::milliseconds timeout{0};
    std::int64_t book_id = 0;
    std::uint64_t session = 0;
    std::uint64_t turn = 0;
};

// The guard's thread body. Only the first to set the cancel flag reports, so
// an answer cancelled by someone else is left to them.
void run_timeout_guard(TimeoutGuardJob job) noexcept;

}  // namespace runtime::controller
