// Threads that one owner starts and later joins: nothing it starts runs on
// unknown to it. Starting a thread first joins those that have ended, so the
// group holds only threads that may still run. join_all waits for every one;
// the destructor does the same. Safe to use from any thread, except that a
// thread of the group must not join its own group.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"

namespace common {

class ThreadGroup {
public:
    ThreadGroup() = default;
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;
    ~ThreadGroup();

    // Runs `body` on a new thread named `name` (at most 15 bytes are kept).
    // What the body throws is reported on the error stream and ends only
    // that thread. Fails with "failed to spawn thread" when the system
    // refuses one.
    Status start(std::string name, std::move_only_function<void()> body) QD_EXCLUDES(mutex_);

    // Waits for every thread started so far, including those started while
    // it waits.
    void join_all() QD_EXCLUDES(mutex_);

    // Threads kept: running, or ended since the last start.
    std::size_t size() const QD_EXCLUDES(mutex_);

private:
    struct Member {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    mutable Mutex mutex_;
    std::vector<Member> members_ QD_GUARDED_BY(mutex_);
};

}  // namespace common
