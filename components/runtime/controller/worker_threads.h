// The study session's list of worker threads. Starting a worker first joins
// the handles of workers that have ended, then starts the new thread and
// keeps its handle, so the list holds only threads that may still run;
// shutdown joins those.
//
// Thread-safety: none; only the thread that holds the session uses the list.
// The workers themselves only set their own ended mark.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"

namespace runtime::controller {

class WorkerThreads {
public:
    WorkerThreads() = default;
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads();  // joins what is left

    // Joins the ended workers, starts `body` and keeps its handle. Fails
    // with "failed to spawn thread", keeping the list as pruned.
    common::Status start(std::move_only_function<void()> body);
    // Keeps a thread started elsewhere; it stays in the list until join_all.
    void adopt(std::thread thread);

    // Takes every handle out of the list and joins them in list order.
    void join_all();

    // Handles kept: workers that may still run, or ended since the last start.
    std::size_t size() const { return workers_.size(); }

private:
    struct Worker {
        std::thread thread;
        // Null for an adopted thread, whose end is not known.
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void prune();

    std::vector<Worker> workers_;
};

}  // namespace runtime::controller
