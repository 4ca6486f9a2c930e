/*
 * Starts named threads and joins them, pairing each std::thread with a shared flag that is set
 * once its body has ended. Starting a thread first sweeps out the members whose flag is set. Joins
 * are made with the mutex released.
 */
#include "common/thread_group.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <utility>

namespace common {

ThreadGroup::~ThreadGroup() { join_all(); }

Status ThreadGroup::start(std::string name, std::move_only_function<void()> body) {
    std::vector<Member> ended;
    Status started = ok();
    {
        MutexLock lock(mutex_);
        std::vector<Member> running;
        // Room for the new thread too, so the push_back below cannot reallocate and throw while it
        // holds a joinable std::thread, whose destruction would end the process.
        running.reserve(members_.size() + 1);
        for (Member& member : members_) (member.ended->load() ? ended : running).push_back(std::move(member));
        members_ = std::move(running);

        // Shared, because the thread sets the flag while its Member may be moving between vectors.
        auto mark = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread thread([name = std::move(name), body = std::move(body), mark]() mutable {
                // Linux refuses a name over 15 bytes outright instead of cutting it.
                pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                try {
                    body();
                } catch (const std::exception& failure) {
                    std::fprintf(stderr, "thread %s stopped: %s\n", name.c_str(), failure.what());
                } catch (...) {
                    std::fprintf(stderr, "thread %s stopped\n", name.c_str());
                }
                mark->store(true);
            });
            members_.push_back({std::move(thread), std::move(mark)});
        } catch (const std::system_error& failure) {
            started = fail("failed to spawn thread", Error(failure.what()));
        }
    }
    // Joined outside the lock: an ended thread may still be on its way out.
    for (Member& member : ended) member.thread.join();
    return started;
}

void ThreadGroup::join_all() {
    // Threads started during the joins land in the emptied list, so rounds repeat until one finds
    // nothing.
    for (;;) {
        std::vector<Member> taken;
        {
            MutexLock lock(mutex_);
            taken = std::move(members_);
            members_.clear();
        }
        if (taken.empty()) return;
        for (Member& member : taken)
            if (member.thread.joinable()) member.thread.join();
    }
}

std::size_t ThreadGroup::size() const {
    MutexLock lock(mutex_);
    return members_.size();
}

}  // namespace common
