// The thread group: join_all returns only after every started body ended,
// also one started by a member while join_all waits; a throwing body ends
// only its own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "common/thread_group.h"

namespace thread_group_test {

TEST(ThreadGroup, JoinAllWaitsForEveryBodyIncludingOnesStartedMeanwhile) {
    common::ThreadGroup group;
    std::atomic<int> finished{0};
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(group.start("held", [&] {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return go; });
            finished.fetch_add(1);
        }));
    }
    ASSERT_TRUE(group.start("starter", [&] {
        {
            std::unique_lock lock(mutex);
            go = true;
        }
        released.notify_all();
        // Started after join_all may have taken the first list.
        (void)group.start("late", [&] { finished.fetch_add(1); });
    }));
    group.join_all();
    EXPECT_EQ(finished.load(), 5);
    EXPECT_EQ(group.size(), 0u);
}

TEST(ThreadGroup, AThrowingBodyEndsOnlyItsOwnThread) {
    common::ThreadGroup group;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(group.start("thrower", [] { throw std::runtime_error("boom"); }));
    group.join_all();
    ASSERT_TRUE(group.start("after", [&] { ran = true; }));
    group.join_all();
    EXPECT_TRUE(ran.load());
}

}  // namespace thread_group_test
