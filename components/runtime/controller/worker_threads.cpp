/*
 * Keeps thread handles, each started one paired with a shared flag that a guard sets as the body
 * ends. Starting prunes by that flag first, so ended threads are joined without waiting for
 * running ones; join_all and the destructor wait for whatever is left.
 */
#include "runtime/controller/worker_threads.h"

#include <utility>

#include "runtime/controller/worker_thread.h"

namespace runtime::controller {

WorkerThreads::~WorkerThreads() { join_all(); }

void WorkerThreads::prune() {
    std::vector<Worker> running;
    running.reserve(workers_.size());
    for (Worker& worker : workers_) {
        if (worker.ended != nullptr && worker.ended->load()) {
            if (worker.thread.joinable()) worker.thread.join();
        } else {
            running.push_back(std::move(worker));
        }
    }
    workers_ = std::move(running);
}

common::Status WorkerThreads::start(std::move_only_function<void()> body) {
    prune();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The mark is set however the body ends: spawn_thread catches what it throws.
    struct MarkEnded {
        std::shared_ptr<std::atomic<bool>> ended;
        ~MarkEnded() { ended->store(true); }
    };
    QD_TRY_ASSIGN(std::thread thread, spawn_thread([body = std::move(body), ended]() mutable {
                      // The guard sets the flag before the closure and its captures are destroyed,
                      // so the join in prune may still wait for that cleanup.
                      MarkEnded mark{ended};
                      body();
                  }));
    // Reached only when the thread started, so a failed start adds no entry.
    workers_.push_back({std::move(thread), std::move(ended)});
    return common::ok();
}

void WorkerThreads::adopt(std::thread thread) { workers_.push_back({std::move(thread), nullptr}); }

void WorkerThreads::join_all() {
    std::vector<Worker> taken = std::move(workers_);
    workers_.clear();
    for (Worker& worker : taken)
        if (worker.thread.joinable()) worker.thread.join();
}

}  // namespace runtime::controller
