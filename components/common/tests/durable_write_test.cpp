/*
 * Checks that a durable write leaves the whole old file or the whole new one at the final path,
 * whatever interrupts it. The crashes are real: a child process in the "durable-write" role does
 * the write and either kills itself after a chosen step or is killed by the parent at some moment.
 * The parent then reads what the child left on disk. The loops reset both paths before each case,
 * as a left-over temporary file would stop the next write.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/durable_write.h"
#include "fixtures/child_role.h"
#include "fixtures/temp_dir.h"

namespace fs = std::filesystem;

namespace durable_write_test {

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_plain(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Writes `size` bytes of 'n' durably in a child process: args temporary,
// final path, size, the step after which it kills itself (-1: none), its
// file-size limit, and "tell" to write "c" to the descriptor handed over
// once the temporary file is created. Exits 0 when the write succeeded, else 3.
[[maybe_unused]] const bool write_role = test_support::add_child_role("durable-write", [](const auto& args) {
    const rlim_t file_limit = std::stoull(args.at(4));
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child, so the error path gets to run.
    if (file_limit != RLIM_INFINITY) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{file_limit, file_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int kill_after = std::stoi(args.at(3));
    // The sixth argument is optional: run_in_child passes five, the kill test adds "tell".
    const bool tells = args.size() > 5 && args[5] == "tell";
    common::DurableWriteHooks hooks;
    hooks.after_step = [&](common::DurableStep done) {
        if (tells && done == common::DurableStep::Created) test_support::write_all(test_support::child_fd(0), "c");
        if (static_cast<int>(done) == kill_after) ::raise(SIGKILL);
    };
    const std::string bytes(std::stoull(args.at(2)), 'n');
    return common::write_file_durably(args.at(0), bytes, args.at(1), hooks) ? 0 : 3;
});

class DurableWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // Both names sit in one directory, since a rename cannot cross file systems.
        dir = scratch.path();
        temporary = dir / "book.pdf.part";
        final_path = dir / "book.pdf";
    }
    // Runs the write in a child process, which ends itself with SIGKILL
    // right after `kill_after` when given; its wait status.
    int run_in_child(std::size_t size, std::optional<common::DurableStep> kill_after, rlim_t file_limit = RLIM_INFINITY) {
        test_support::RoleProcess child(
            "durable-write", {temporary.string(), final_path.string(), std::to_string(size),
                              std::to_string(kill_after ? static_cast<int>(*kill_after) : -1), std::to_string(file_limit)});
        return child.wait();
    }

    test_support::TempDir scratch{"qd-durable"};
    fs::path dir, temporary, final_path;
};

TEST_F(DurableWrite, ReplacesTheFinalFileWithExactlyTheBytes) {
    write_plain(final_path, "old contents");
    ::mode_t old_mask = ::umask(022);
    // The explicit length 12 keeps the NUL in the middle; without it the string would stop after
    // "new".
    std::string bytes("new\0contents", 12);
    auto written = common::write_file_durably(temporary, bytes, final_path);
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(read_all(final_path), bytes);
    EXPECT_FALSE(fs::exists(temporary));
    struct stat info {};
    ASSERT_EQ(::stat(final_path.c_str(), &info), 0);
    // The mode can be predicted because the umask was pinned to 022 around the write, whatever the
    // calling shell had set.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(DurableWrite, AnExistingTemporaryFileIsLeftAlone) {
    write_plain(final_path, "old");
    write_plain(temporary, "someone else's");
    // The temporary file must be created exclusively: one that already exists may belong to
    // another writer, so it is refused and not truncated.
    auto written = common::write_file_durably(temporary, std::string("new"), final_path);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "Could not create " + temporary.string() + ": File exists");
    EXPECT_EQ(read_all(temporary), "someone else's");
    EXPECT_EQ(read_all(final_path), "old");
}

TEST_F(DurableWrite, ACrashBetweenStepsLeavesTheOldOrTheNewFileWhole) {
    const std::string old_bytes(100000, 'o');
    const std::string new_bytes(300000, 'n');  // as the child writes them
    struct Case {
        common::DurableStep crash_after;
        bool expect_new;
    };
    // The rename is the switch point. Before it the final path still holds the 100000 old bytes
    // and the temporary file stays behind; after it the 300000 new bytes are in place and the
    // temporary name is gone.
    for (auto [step, expect_new] : {Case{common::DurableStep::Created, false}, Case{common::DurableStep::Written, false},
                                    Case{common::DurableStep::Flushed, false}, Case{common::DurableStep::Renamed, true}}) {
        SCOPED_TRACE(static_cast<int>(step));
        write_plain(final_path, old_bytes);
        fs::remove(temporary);
        int status = run_in_child(new_bytes.size(), step);
        // Death by SIGKILL proves that the child reached the step; a failed write would have made
        // it exit with 3.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_EQ(read_all(final_path), expect_new ? new_bytes : old_bytes);
        EXPECT_EQ(fs::exists(temporary), !expect_new);
    }
}

TEST_F(DurableWrite, AKillDuringTheWriteNeverTearsTheFinalFile) {
    const std::string old_bytes(1000, 'o');
    const std::string new_bytes(64 << 20, 'n');
    for (int delay_us : {0, 200, 2000, 20000}) {
        write_plain(final_path, old_bytes);
        fs::remove(temporary);
        test_support::Pipe ready;
        test_support::RoleProcess child("durable-write", {temporary.string(), final_path.string(),
                                                          std::to_string(new_bytes.size()), "-1",
                                                          std::to_string(RLIM_INFINITY), "tell"},
                                        {ready.write});
        // With the parent's copy of the write end closed, a child that dies early gives end of
        // file below instead of a hang.
        ready.close_write();
        char c;
        // Waits until the child has created the temporary file, so the delays count from there and
        // not from the start of the process.
        ASSERT_EQ(::read(ready.read, &c, 1), 1);
        ::usleep(delay_us);
        child.kill();
        // The child must be gone before the file is read, or it could still be changing it.
        child.wait();
        auto contents = read_all(final_path);
        // Where the kill lands differs from run to run, so either whole file passes; a cut or
        // mixed one fails.
        EXPECT_TRUE(contents == old_bytes || contents == new_bytes) << "torn file of " << contents.size() << " bytes";
    }
}

TEST_F(DurableWrite, AFullDeviceFailsTheWriteAndKeepsTheOldFile) {
    write_plain(final_path, "old");
    // A file-size limit makes the write fail the way a full disk does.
    int status = run_in_child(1 << 20, std::nullopt, 4096);
    // 1 MiB against a limit of 4096 bytes: the child meets an ordinary write error and exits by
    // itself, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read_all(final_path), "old");
    EXPECT_TRUE(fs::exists(temporary));  // the caller removes it

    // Cleared so that the next write gets past creating its temporary file and fails at the
    // rename, whose target directory does not exist.
    fs::remove(temporary);
    auto failed = common::write_file_durably(temporary, std::string("x"), dir / "missing" / "book.pdf");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("Could not rename"), std::string::npos);
    EXPECT_NE(failed.error().display().find("No such file or directory"), std::string::npos);
}

}  // namespace durable_write_test
