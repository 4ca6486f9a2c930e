/*
 * Runs import work on short-lived threads and brings their exceptions back to the caller. Page
 * jobs go through for_each_job, which sizes a WorkerGroup and lets its threads draw numbers from
 * one shared JobCounter until none are left. run_beside pairs one extra thread with the caller
 * instead. Where the system refuses threads, the work falls back on those that started or on the
 * calling thread.
 */
#include "ingest/internal/import_threads.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include "common/mutex.h"

namespace ingest {
namespace {

// Keeps the first exception any thread threw.
class FirstFailure {
public:
    void keep(std::exception_ptr failure) {
        common::MutexLock lock(mutex_);
        if (!failure_) failure_ = std::move(failure);
    }
    // Copies the pointer under the lock and throws after releasing it.
    void rethrow() {
        std::exception_ptr failure;
        {
            common::MutexLock lock(mutex_);
            failure = failure_;
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    common::Mutex mutex_;
    std::exception_ptr failure_ QD_GUARDED_BY(mutex_);
};

// Linux refuses a name longer than 15 bytes, and the thread then keeps the one it had.
void name_this_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace

std::size_t machine_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    // hardware_concurrency may answer 0 when the count is unknown.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t worker_count(std::size_t jobs, std::size_t limit, std::size_t jobs_per_worker) {
    std::size_t workers = limit == 0 ? machine_cores() : limit;
    // Rounds up: 100 jobs at 32 per worker give (100 + 31) / 32 = 4 workers. Zero jobs give 0
    // here, raised to 1 below.
    if (jobs_per_worker > 0) workers = std::min(workers, (jobs + jobs_per_worker - 1) / jobs_per_worker);
    return std::max<std::size_t>(workers, 1);
}

std::optional<std::size_t> JobCounter::next() {
    if (stopped_) return std::nullopt;
    // The atomic add gives each caller a different number. The counter may run past `count_`,
    // which the check below turns into none.
    std::size_t job = next_.fetch_add(1);
    if (job >= count_) return std::nullopt;
    return job;
}

// Destroying a std::thread that is still joinable ends the process. A failure that join() has not
// passed on is lost here.
WorkerGroup::~WorkerGroup() {
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

std::size_t WorkerGroup::start(std::size_t workers, const char* name, std::function<void(std::size_t)> work) {
    // Set before any thread starts, as the threads read it without a lock; join() must come before
    // another start().
    work_ = std::move(work);
    for (std::size_t worker = 0; worker < workers; ++worker) {
        try {
            threads_.emplace_back([this, worker, name] {
                name_this_thread(name);
                try {
                    work_(worker);
                } catch (...) {
                    // An exception leaving a thread's function would end the process, so it is
                    // stored for join().
                    common::MutexLock lock(mutex_);
                    if (!failure_) failure_ = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    return threads_.size();
}

void WorkerGroup::join() {
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
    threads_.clear();
    std::exception_ptr failure;
    {
        common::MutexLock lock(mutex_);
        // Taking the failure out leaves the group clear for another start().
        failure = std::exchange(failure_, nullptr);
    }
    if (failure) std::rethrow_exception(failure);
}

void run_workers(std::size_t workers, const char* name, const std::function<void(std::size_t)>& work) {
    WorkerGroup group;
    // The threads that did start take the jobs of those the system refused.
    if (group.start(workers, name, work) == 0) work(0);
    group.join();
}

void for_each_job(std::size_t count, std::size_t jobs_per_worker, const char* name,
                  const std::function<void(std::size_t)>& step) {
    // A step that throws ends only its own worker's loop; the others go on drawing jobs.
    JobCounter jobs(count);
    run_workers(worker_count(count, 0, jobs_per_worker), name, [&](std::size_t) {
        while (auto job = jobs.next()) step(*job);
    });
}

void run_beside(const char* name, const std::function<void()>& beside, const std::function<void()>& here) {
    FirstFailure failure;
    auto guarded = [&failure](const std::function<void()>& step) {
        try {
            step();
        } catch (...) {
            failure.keep(std::current_exception());
        }
    };
    std::thread thread;
    try {
        thread = std::thread([&] {
            name_this_thread(name);
            guarded(beside);
        });
    } catch (const std::system_error&) {
        guarded(here);
        guarded(beside);
        failure.rethrow();
        return;
    }
    // Guarded so that an exception here cannot unwind past the running thread before it is joined.
    // If both steps throw, the first to be kept is passed on.
    guarded(here);
    thread.join();
    failure.rethrow();
}

}  // namespace ingest
