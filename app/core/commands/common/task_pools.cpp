// The two task pools behind the command frame: quick tasks (spawn_async) and
// long blocking work, each on threads started on demand up to a cap.
#include "common/mutex.h"
#include "commands/common/frame.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace commands {
namespace {

// Threads are started on demand up to a cap and then kept; a queued task waits
// for the next free thread. The pools live for the whole process and are
// never joined: the program ends with _exit, so quitting does not wait for
// long blocking work.
class TaskPool {
public:
    TaskPool(const char* thread_name, int max_threads) : thread_name_(thread_name), max_threads_(max_threads) {}

    void post(std::function<void()> task) {
        common::MutexLock lock(mutex_);
        queue_.push_back(std::move(task));
        if (idle_ == 0 && static_cast<int>(threads_.size()) < max_threads_) {
            threads_.emplace_back([this] { work(); });
        } else {
            ready_.notify_one();
        }
    }

private:
    void work() {
        pthread_setname_np(pthread_self(), thread_name_);
        common::MutexLock lock(mutex_);
        for (;;) {
            ++idle_;
            while (queue_.empty()) ready_.wait(lock);
            --idle_;
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    const char* thread_name_;
    int max_threads_;
    common::Mutex mutex_;
    std::condition_variable_any ready_;
    std::deque<std::function<void()>> queue_ QD_GUARDED_BY(mutex_);
    int idle_ QD_GUARDED_BY(mutex_) = 0;
    std::vector<std::thread> threads_ QD_GUARDED_BY(mutex_);
};

// Never destroyed: tasks may still run while the process exits.
TaskPool& async_pool() {
    static auto* pool = new TaskPool("async-task", 16);
    return *pool;
}

TaskPool& blocking_pool() {
    static auto* pool = new TaskPool("blocking-task", 64);
    return *pool;
}

std::atomic<std::uint64_t> next_task_id{1};

}  // namespace

void spawn_async(std::function<void()> task) { async_pool().post(std::move(task)); }

void spawn_blocking(std::function<void()> work) {
    blocking_pool().post([work = std::move(work)] {
        try {
            work();
        } catch (...) {
        }
    });
}

namespace detail {

std::optional<std::string> run_on_blocking_pool(std::function<void()> work) {
    auto id = next_task_id.fetch_add(1);
    auto done = std::make_shared<std::promise<std::optional<std::string>>>();
    auto outcome = done->get_future();
    // The pool takes the work out when it starts it, so it cannot run twice.
    auto once = std::make_shared<std::function<void()>>(std::move(work));
    blocking_pool().post([id, done, once] {
        auto job = std::move(*once);
        *once = nullptr;
        try {
            job();
            done->set_value(std::nullopt);
        } catch (const std::exception& e) {
            done->set_value(fmt::format("task {} panicked with message {}", id, Json(std::string(e.what())).dump()));
        } catch (...) {
            done->set_value(fmt::format("task {} panicked", id));
        }
    });
    return outcome.get();
}

}  // namespace detail

common::Status poll_unit_result_task(std::function<common::Status()> work) {
    auto outcome = run_blocking<common::Status>(std::move(work));
    if (!outcome) return common::fail(outcome.error().text);
    return *outcome;
}

}  // namespace commands
