/*
 * Runs a set of part transfers on one thread each and reduces their outcomes to a single status.
 * Uploads and downloads are both turned into bodies that return only a status; a download's bytes
 * go into a slot reserved for its part. The bodies share a cancel flag and a holder for the first
 * error. The threads refer to locals of the join, so it must wait for each of them before it
 * returns.
 */
#include "commands/cloud/part_join.h"

#include <pthread.h>

#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "common/mutex.h"

namespace commands {
namespace {

using Body = std::function<common::Status(const std::atomic<bool>& cancel)>;

// An exception that left a thread's function would end the whole program, so it is turned into an
// ordinary failure here.
common::Status run_guarded(Body& body, const std::atomic<bool>& cancel) {
    try {
        return body(cancel);
    } catch (const std::exception& e) {
        return common::fail(fmt::format("Part transfer failed unexpectedly: {}", e.what()));
    } catch (...) {
        return common::fail("Part transfer failed unexpectedly");
    }
}

// The first failure of the part threads; later ones are dropped.
class FirstFailure {
public:
    void keep(common::Error error) {
        common::MutexLock lock(mutex_);
        if (!failure_) failure_ = std::move(error);
    }
    std::optional<common::Error> take() {
        common::MutexLock lock(mutex_);
        return std::move(failure_);
    }

private:
    common::Mutex mutex_;
    std::optional<common::Error> failure_ QD_GUARDED_BY(mutex_);
};

// Runs every body at once and waits for all of them; the first failure
// cancels the rest and is the answer.
common::Status run_all(std::vector<Body> bodies) {
    std::atomic<bool> cancel{false};
    FirstFailure first_failure;
    auto fail_once = [&](common::Error error) {
        // The error is stored before the flag is raised. The other way round, a part stopping on
        // the flag could get its "cancelled" error in first and hide the cause.
        first_failure.keep(std::move(error));
        cancel = true;
    };

    std::vector<std::thread> threads;
    // Room for all threads is taken before the first one starts, so adding one later does not have
    // to move the list.
    threads.reserve(bodies.size());
    for (Body& body : bodies) {
        try {
            threads.emplace_back([&] {
                pthread_setname_np(pthread_self(), "part-transfer");
                auto status = run_guarded(body, cancel);
                if (!status) fail_once(std::move(status).error());
            });
        } catch (const std::system_error& e) {
            fail_once(common::Error(fmt::format("Could not start a part transfer: {}", e.what())));
            // The remaining parts are not started, but those already running are still joined
            // below; destroying a joinable thread would terminate the program.
            break;
        }
    }
    for (auto& thread : threads) thread.join();
    if (auto failure = first_failure.take()) return common::fail(std::move(*failure));
    return common::ok();
}

}  // namespace

common::Status try_join_all_uploads(std::vector<PartTransfer<void>> uploads) {
    std::vector<Body> bodies;
    bodies.reserve(uploads.size());
    for (auto& upload : uploads) bodies.push_back(std::move(upload));
    return run_all(std::move(bodies));
}

common::Result<std::vector<std::string>> try_join_all_downloads(std::vector<PartTransfer<std::string>> downloads) {
    std::vector<std::string> parts(downloads.size());
    std::vector<Body> bodies;
    bodies.reserve(downloads.size());
    for (std::size_t i = 0; i < downloads.size(); ++i) {
        // Each thread writes only its own element and the vector is not resized meanwhile, so the
        // slots need no lock and part order holds whichever part finishes first.
        bodies.push_back([&parts, i, download = std::move(downloads[i])](const std::atomic<bool>& cancel) -> common::Status {
            QD_TRY_ASSIGN(parts[i], download(cancel));
            return common::ok();
        });
    }
    QD_TRY(run_all(std::move(bodies)));
    return parts;
}

}  // namespace commands
