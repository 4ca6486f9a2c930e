// The C++ tests' watchdog against a planted hang: this program again, in a
// role whose threads wait for ever, run through the watchdog with a short
// limit. The report must name the test, show each thread's stack with the
// function it hangs in, repeat the test's last output, and the hung process
// and what it started must be gone when the watchdog fails the test.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "common/child_process.h"
#include "fixtures/child_role.h"

namespace watchdog_test {

using namespace std::chrono_literals;

std::mutex never_mutex;
std::condition_variable never;

[[gnu::noinline]] void planted_wait_that_never_ends() {
    std::unique_lock lock(never_mutex);
    never.wait(lock, [] { return false; });
}

// Starts a child that sleeps (a process of the hung test's own), prints
// its id and a last line, then hangs on two threads.
[[maybe_unused]] const bool hang_role = test_support::add_child_role("hang", [](const auto&) {
    pid_t sleeper = -1;
    char program[] = "/bin/sleep";
    char seconds[] = "1000";
    char* argv[] = {program, seconds, nullptr};
    ::posix_spawn(&sleeper, program, nullptr, nullptr, argv, environ);
    std::thread waiter([] {
        pthread_setname_np(pthread_self(), "planted-waiter");
        planted_wait_that_never_ends();
    });
    std::printf("sleeper %d\nthe last words before the hang\n", static_cast<int>(sleeper));
    std::fflush(stdout);
    planted_wait_that_never_ends();
    waiter.join();
    return 0;
});

// Whether the process runs (a zombie waiting for its reaper does not).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(Watchdog, AHungTestIsReportedWithItsStacksAndLastOutputThenFailed) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    common::ChildCommand command{QD_TEST_WATCHDOG,
                                 {self, "--gtest_filter=Watchdog.*", "--qd-child-role=hang"},
                                 {{"QD_WATCHDOG_SECONDS", "5"}},
                                 {}};
    const auto began = std::chrono::steady_clock::now();
    auto child = common::spawn_child(command);
    ASSERT_TRUE(child) << child.error().display();
    auto run = child->finish_within(150s);
    ASSERT_TRUE(run) << run.error().display();
    ASSERT_FALSE(run->timed_out) << "the watchdog did not end the hung test";
    const std::string said = run->out.bytes;
    EXPECT_EQ(run->status.code, 1) << said;
    // gdb takes a while over a sanitizer build's symbols, well under the minute and a half it is given.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 120s) << said;

    EXPECT_NE(said.find("=== The watchdog of Watchdog.* fired at 5 s"), std::string::npos) << said;
    const auto stacks = said.find("Stacks of every thread:");
    ASSERT_NE(stacks, std::string::npos) << said;
    const auto tail = said.find("The test's last 60 lines of output:", stacks);
    ASSERT_NE(tail, std::string::npos) << said;
    const std::string threads = said.substr(0, stacks), frames = said.substr(stacks, tail - stacks);
    EXPECT_NE(threads.find("\"planted-waiter\""), std::string::npos) << threads;
    EXPECT_NE(frames.find("planted-waiter"), std::string::npos) << frames;
    std::size_t hung_frames = 0;
    for (auto at = frames.find("planted_wait_that_never_ends"); at != std::string::npos;
         at = frames.find("planted_wait_that_never_ends", at + 1))
        ++hung_frames;
    EXPECT_GE(hung_frames, 2u) << "both threads' stacks, each in the wait:\n" << frames;
    EXPECT_NE(said.find("the last words before the hang", tail), std::string::npos) << said;

    const auto sleeper_at = said.find("sleeper ");
    ASSERT_NE(sleeper_at, std::string::npos) << said;
    const pid_t sleeper = std::stoi(said.substr(sleeper_at + 8));
    EXPECT_FALSE(running(sleeper)) << "what the hung test started outlived it";
}

}  // namespace watchdog_test
