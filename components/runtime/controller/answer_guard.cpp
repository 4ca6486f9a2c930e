/*
 * Waits on the job's done channel for at most the job's time limit. When nothing arrives it claims
 * the shared cancel flag, then sends the error text for the screen and after it the aborted event
 * for the turn.
 */
#include "runtime/controller/answer_guard.h"

#include <cstdio>
#include <exception>
#include <string>

namespace runtime::controller {

// Three sources give 30 s * 4 = 120 s; none still gives 30 s.
std::chrono::milliseconds answer_timeout(std::size_t chapter_sources) {
    return std::chrono::seconds(30) * static_cast<std::int64_t>(chapter_sources + 1);
}

void run_timeout_guard(TimeoutGuardJob job) noexcept {
    try {
        // Nothing arrives either when the time passes or when the worker
        // has ended without signalling.
        if (job.done.recv_for(job.timeout)) return;
        if (job.cancel->exchange(true)) return;
        job.worker.send(worker_msgs::Ui{UiEvent::Error{std::string(kAnswerTimedOut)}, job.book_id});
        job.worker.send(
            worker_msgs::Event{session::machine::events::AnswerAborted{job.turn}, job.book_id, job.session});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "The answer time-out guard stopped: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "The answer time-out guard stopped\n");
    }
}

}  // namespace runtime::controller
