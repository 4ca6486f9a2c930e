/*
 * Runs small shell scripts through spawn_child and checks what comes back: exit code or signal,
 * both output streams, arguments, environment, the time limit and the clean-up of a dropped child.
 * Most tests build a command with shell, run it with finish and compare the returned ChildRun. The
 * time-limit and drop tests also look at the processes themselves, through /proc or waitpid, to
 * see that none is left running.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "common/child_process.h"

namespace child_process_test {

using namespace std::chrono_literals;

// The trailing "sh" becomes $0 of the -c script, so the words in extra start at $1 and appear in
// "$@".
common::ChildCommand shell(std::string script, std::vector<std::string> extra = {}) {
    common::ChildCommand command{"/bin/sh", {"-c", std::move(script), "sh"}};
    command.args.insert(command.args.end(), extra.begin(), extra.end());
    return command;
}

common::ChildRun finish(const common::ChildCommand& command, std::chrono::milliseconds limit = 20s) {
    auto child = common::spawn_child(command);
    EXPECT_TRUE(child.has_value()) << child.error().display();
    auto run = child->finish_within(limit);
    EXPECT_TRUE(run.has_value()) << run.error().display();
    return std::move(*run);
}

// A process that has gone or is a zombie awaiting its reaper.
bool process_gone(pid_t pid) {
    // Polls for up to 200 x 10 ms = 2 s, since a killed process can stay visible until it is
    // reaped.
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string pid_field, name, state;
        if (!(stat >> pid_field >> name >> state) || state == "Z") return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ChildProcess, ReportsStatusAndBothStreams) {
    struct Case {
        const char* script;
        int code;
        int signal;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"printf out; printf err >&2", 0, 0, "out", "err"},
        {"printf partial; exit 3", 3, 0, "partial", ""},
        {"kill -TERM $$", 0, SIGTERM, "", ""},
        {"cat; printf done", 0, 0, "done", ""},  // standard input is the null device
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto run = finish(shell(c.script));
        EXPECT_FALSE(run.timed_out);
        EXPECT_EQ(run.status.code, c.code);
        EXPECT_EQ(run.status.signal, c.signal);
        // A child killed by a signal reports code 0, so the code alone cannot tell success; the
        // signal must be 0 as well.
        EXPECT_EQ(run.status.success(), c.code == 0 && c.signal == 0);
        EXPECT_EQ(run.out.bytes, c.out);
        EXPECT_EQ(run.err.bytes, c.err);
        EXPECT_FALSE(run.out.error || run.err.error || run.out.reader_failed || run.err.reader_failed);
    }
}

// The script writes 3 MB to the error stream before any output. A reader that drained standard
// output first would leave the child stuck on a full pipe, so passing needs both pipes emptied
// side by side.
TEST(ChildProcess, ChattyChildNeverBlocksOnAFullPipe) {
    // Far more than a pipe buffer on both streams, the error stream first.
    auto run = finish(shell("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero"));
    EXPECT_TRUE(run.status.success());
    EXPECT_EQ(run.err.bytes.size(), 3000000u);
    EXPECT_EQ(run.out.bytes.size(), 2000000u);
}

TEST(ChildProcess, PassesArgumentsVerbatimAndShapesTheEnvironment) {
    ::setenv("QD_CHILD_SECRET", "hunter2", 1);
    ::setenv("QD_CHILD_KEPT", "kept", 1);
    ::setenv("QD_CHILD_REPLACED", "old", 1);
    // printf repeats its format for each argument, so the empty middle one shows as "||".
    // ${NAME-unset} prints "unset" when the variable is absent, not when it is empty.
    auto command = shell(R"(printf '%s|' "$@"; echo "${QD_CHILD_SECRET-unset} $QD_CHILD_KEPT $QD_CHILD_REPLACED $QD_CHILD_NEW")",
                         {"a b", "", "$HOME;*"});
    command.env_remove = {"QD_CHILD_SECRET"};
    command.env_set = {{"QD_CHILD_REPLACED", "new"}, {"QD_CHILD_NEW", "x=y"}};
    auto run = finish(command);
    EXPECT_EQ(run.out.bytes, "a b||$HOME;*|unset kept new x=y\n");
    // A replaced variable appears once, not beside its old value.
    command.program = "/usr/bin/env";
    command.args.clear();
    std::istringstream env(finish(command).out.bytes);
    int replaced = 0;
    // Adds 1 for each matching line; env without arguments prints one variable per line.
    for (std::string line; std::getline(env, line);) replaced += line.starts_with("QD_CHILD_REPLACED=");
    EXPECT_EQ(replaced, 1);
    ::unsetenv("QD_CHILD_SECRET");
    ::unsetenv("QD_CHILD_KEPT");
    ::unsetenv("QD_CHILD_REPLACED");
}

TEST(ChildProcess, KillsTheWholeGroupAtTheLimit) {
    auto dir = std::filesystem::temp_directory_path() / ("qd-child-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        std::string script;
    };
    // A child that hangs, one whose own child hangs, and one that exits but
    // leaves a background process holding its output pipe.
    const Case cases[] = {
        {"hangs", "echo $$ > " + (dir / "hangs").string() + "; exec sleep 30"},
        {"waits", "sleep 30 & echo $! > " + (dir / "waits").string() + "; wait"},
        {"leaves", "sleep 30 & echo $! > " + (dir / "leaves").string() + "; exit 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        auto run = finish(shell(c.script), 300ms);
        auto took = std::chrono::steady_clock::now() - started;
        // Even "leaves", whose shell exits at once, times out: its background sleep keeps the
        // output pipe open, so the end of the output does not come by itself.
        EXPECT_TRUE(run.timed_out);
        // The sleepers would last 30 s, so ending below 10 s shows that the 300 ms limit cut them
        // short.
        EXPECT_LT(took, 10s);
        pid_t sleeper = 0;
        std::ifstream(dir / c.name) >> sleeper;
        ASSERT_GT(sleeper, 0);
        EXPECT_TRUE(process_gone(sleeper));
    }
    std::filesystem::remove_all(dir);
}

TEST(ChildProcess, MissingProgramFailsToStart) {
    // The failed exec comes back as an error of spawn_child, not as a child with an exit code.
    auto child = common::spawn_child(common::ChildCommand{"/nonexistent/program", {}});
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().display(), "No such file or directory");
}

TEST(ChildProcess, DroppingAnUnfinishedChildKillsAndReapsIt) {
    pid_t pid = 0;
    {
        auto child = common::spawn_child(common::ChildCommand{"/bin/sleep", {"30"}});
        ASSERT_TRUE(child.has_value());
        pid = child->pid();
    }
    // ECHILD means no such child is left to wait for, so it was already reaped. One still running
    // would give 0 here, and a zombie its own pid.
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace child_process_test
