#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/durable_write.h"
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

class DurableWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch.path();
        temporary = dir / "book.pdf.part";
        final_path = dir / "book.pdf";
    }
    // Runs the write in a child process, which the hook may end.
    int run_in_child(const std::string& bytes, const common::DurableWriteHooks& hooks, rlim_t file_limit = RLIM_INFINITY) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (file_limit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{file_limit, file_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            auto written = common::write_file_durably(temporary, bytes, final_path, hooks);
            ::_exit(written ? 0 : 3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    test_support::TempDir scratch{"qd-durable"};
    fs::path dir, temporary, final_path;
};

TEST_F(DurableWrite, ReplacesTheFinalFileWithExactlyTheBytes) {
    write_plain(final_path, "old contents");
    ::mode_t old_mask = ::umask(022);
    std::string bytes("new\0contents", 12);
    auto written = common::write_file_durably(temporary, bytes, final_path);
    ::umask(old_mask);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(read_all(final_path), bytes);
    EXPECT_FALSE(fs::exists(temporary));
    struct stat info {};
    ASSERT_EQ(::stat(final_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(DurableWrite, AnExistingTemporaryFileIsLeftAlone) {
    write_plain(final_path, "old");
    write_plain(temporary, "someone else's");
    auto written = common::write_file_durably(temporary, std::string("new"), final_path);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().display(), "Could not create " + temporary.string() + ": File exists");
    EXPECT_EQ(read_all(temporary), "someone else's");
    EXPECT_EQ(read_all(final_path), "old");
}

TEST_F(DurableWrite, ACrashBetweenStepsLeavesTheOldOrTheNewFileWhole) {
    const std::string old_bytes(100000, 'o');
    const std::string new_bytes(300000, 'n');
    struct Case {
        common::DurableStep crash_after;
        bool expect_new;
    };
    for (auto [step, expect_new] : {Case{common::DurableStep::Created, false}, Case{common::DurableStep::Written, false},
                                    Case{common::DurableStep::Flushed, false}, Case{common::DurableStep::Renamed, true}}) {
        SCOPED_TRACE(static_cast<int>(step));
        write_plain(final_path, old_bytes);
        fs::remove(temporary);
        common::DurableWriteHooks hooks;
        hooks.after_step = [step](common::DurableStep done) {
            if (done == step) ::raise(SIGKILL);
        };
        int status = run_in_child(new_bytes, hooks);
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
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(ready[0]);
            common::DurableWriteHooks hooks;
            hooks.after_step = [&](common::DurableStep done) {
                if (done == common::DurableStep::Created) (void)!::write(ready[1], "c", 1);
            };
            auto written = common::write_file_durably(temporary, new_bytes, final_path, hooks);
            ::_exit(written ? 0 : 3);
        }
        ::close(ready[1]);
        char c;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        ::usleep(delay_us);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        auto contents = read_all(final_path);
        EXPECT_TRUE(contents == old_bytes || contents == new_bytes) << "torn file of " << contents.size() << " bytes";
    }
}

TEST_F(DurableWrite, AFullDeviceFailsTheWriteAndKeepsTheOldFile) {
    write_plain(final_path, "old");
    // A file-size limit makes the write fail the way a full disk does.
    common::DurableWriteHooks none;
    int status = run_in_child(std::string(1 << 20, 'n'), none, 4096);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read_all(final_path), "old");
    EXPECT_TRUE(fs::exists(temporary));  // the caller removes it

    fs::remove(temporary);
    auto failed = common::write_file_durably(temporary, std::string("x"), dir / "missing" / "book.pdf");
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("Could not rename"), std::string::npos);
    EXPECT_NE(failed.error().display().find("No such file or directory"), std::string::npos);
}

}  // namespace durable_write_test
