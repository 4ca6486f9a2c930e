// The few threads an import starts for itself: a bounded set of workers that
// take numbered jobs from one counter (page texts, page recognition), and a
// single step run beside the calling thread (the outline). Each call starts
// its own threads and joins them before it returns, so nothing outlives the
// import and several imports may run at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "common/mutex.h"

namespace ingest {

// The cores this process may run on (at least 1).
std::size_t machine_cores();

// How many workers `jobs` jobs get: at most `limit` (0 means the machine's
// cores), at most one for every `jobs_per_worker` jobs, and at least one.
std::size_t worker_count(std::size_t jobs, std::size_t limit, std::size_t jobs_per_worker);

// Hands out the job numbers 0 .. count - 1, each once, in ascending order,
// to whichever worker asks next; none once all are taken or after stop().
class JobCounter {
public:
    explicit JobCounter(std::size_t count) : count_(count) {}
    std::optional<std::size_t> next();
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

private:
    const std::size_t count_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stopped_{false};
};

// Threads started for one piece of work, joined at the latest when the group
// ends. An exception thrown by a thread's work is kept, and passed on by
// join().
class WorkerGroup {
public:
    WorkerGroup() = default;
    WorkerGroup(const WorkerGroup&) = delete;
    WorkerGroup& operator=(const WorkerGroup&) = delete;
    ~WorkerGroup();

    // Starts up to `workers` threads named `name` (at most 15 bytes), thread
    // w running work(w); answers how many the system allowed.
    std::size_t start(std::size_t workers, const char* name, std::function<void(std::size_t)> work);
    // Waits for every thread, then rethrows the first exception of any.
    void join();

private:
    std::function<void(std::size_t)> work_;
    std::vector<std::thread> threads_;
    common::Mutex mutex_;
    std::exception_ptr failure_ QD_GUARDED_BY(mutex_);
};

// Runs work(worker) for worker 0 .. workers - 1, each on a thread of its own
// named `name` (at most 15 bytes), and waits for all of them. A thread the
// system refuses is left out, and when none starts the calling thread runs
// work(0), so work that drains a JobCounter is always done. An exception
// thrown by work is passed on here after every thread has ended.
void run_workers(std::size_t workers, const char* name, const std::function<void(std::size_t)>& work);

// Pages a worker of a page-by-page step should have at least: below that a
// thread costs more to start than it saves.
inline constexpr std::size_t kPagesPerWorker = 32;

// Runs step(i) for i = 0 .. count - 1 on at most the machine's cores, one
// worker for every `jobs_per_worker` jobs, and returns when all are done.
void for_each_job(std::size_t count, std::size_t jobs_per_worker, const char* name,
                  const std::function<void(std::size_t)>& step);

// Runs `beside` on a thread of its own while `here` runs on the calling
// thread, and returns when both have ended (`beside` runs after `here` when
// no thread can be started). An exception of either is passed on here.
void run_beside(const char* name, const std::function<void()>& beside, const std::function<void()>& here);

}  // namespace ingest
