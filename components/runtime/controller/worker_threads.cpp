#include "runtime/controller/worker_threads.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

namespace runtime::controller {

namespace {

// Linux keeps at most 15 bytes of a thread's name.
constexpr std::size_t kThreadNameBytes = 15;

void run_guarded(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "study worker failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "study worker failed\n");
    }
}

void name_this_thread(std::string_view name) {
    if (name.empty()) return;
    const std::string cut(name.substr(0, kThreadNameBytes));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace

common::Status start_detached(std::function<void()> body) {
    try {
        std::thread([body = std::move(body)] { run_guarded(body); }).detach();
    } catch (const std::system_error& e) {
        return common::fail(std::string(kSpawnFailed), common::Error(e.code().message()));
    }
    return common::ok();
}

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

common::Status WorkerThreads::start(std::function<void()> body, std::string_view name) {
    prune();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::string thread_name(name);
    try {
        std::thread thread([body = std::move(body), ended, thread_name] {
            name_this_thread(thread_name);
            run_guarded(body);
            ended->store(true);
        });
        workers_.push_back({std::move(thread), std::move(ended)});
    } catch (const std::system_error& e) {
        return common::fail(std::string(kSpawnFailed), common::Error(e.code().message()));
    }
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
