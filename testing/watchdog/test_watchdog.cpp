// The C++ tests' watchdog: ctest starts every test program through it
// (test_watchdog <program> <arguments>). It runs the program as its child,
// passing the program's output on as it comes, and when the program is still
// running QD_WATCHDOG_SECONDS after the start, some time before ctest's own
// limit, it reports where the test is stuck and fails it: the test's name,
// the stack of every thread (from gdb), the threads as the kernel sees them,
// and the test's last lines of output. A test that hangs then leaves a trail
// instead of being killed without a word at ctest's limit.
//
// Without QD_WATCHDOG_SECONDS (the test listing, a program run by hand) it
// simply becomes the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How much of the test's output the report repeats.
constexpr std::size_t kTailLines = 60;
// How long gdb may take to print the stacks of a large program on a busy machine.
constexpr auto kStackLimit = 90s;

pid_t child_group = -1;

void pass_on(int signal) {
    if (child_group > 0) ::kill(-child_group, signal);
}

void write_out(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The last lines of the test's output, and the test it said it runs.
class Tail {
public:
    void add(std::string_view bytes) {
        for (char c : bytes) {
            if (c != '\n') {
                if (partial_.size() < 4096) partial_ += c;
                continue;
            }
            finish_line();
        }
    }
    std::string text() const {
        std::string out;
        for (const std::string& line : lines_) out += line + "\n";
        if (!partial_.empty()) out += partial_ + "\n";
        return out;
    }
    const std::string& running() const { return running_; }

private:
    void finish_line() {
        constexpr std::string_view kRun = "[ RUN      ] ";
        if (partial_.starts_with(kRun)) running_ = partial_.substr(kRun.size());
        lines_.push_back(std::move(partial_));
        partial_.clear();
        if (lines_.size() > kTailLines) lines_.pop_front();
    }

    std::deque<std::string> lines_;
    std::string partial_;
    std::string running_;
};

// Runs a program with its output (both streams) read into a string, for at
// most `limit`; killed past it. Empty when it could not be started.
std::optional<std::string> output_of(std::vector<std::string> words, Clock::duration limit) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();  // this program has no threads
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return std::nullopt;
    }
    std::string text;
    const auto deadline = Clock::now() + limit;
    char buffer[16384];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ::kill(pid, SIGKILL);
            text += "\n(stopped after " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                    " s)\n";
            break;
        }
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127 && text.empty()) return std::nullopt;
    return text;
}

std::string read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

// Every thread of `pid` with its name, state and the kernel function it
// waits in: what is known even when gdb is not.
std::string kernel_threads(pid_t pid) {
    std::string out;
    std::error_code ec;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        const std::string stat = read_small_file(task.path() / "stat");
        const std::size_t close = stat.rfind(')');
        const char state = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
        out += "  thread " + task.path().filename().string() + " \"" + read_small_file(task.path() / "comm") +
               "\" state " + state + ", waiting in " + read_small_file(task.path() / "wchan") + "\n";
    }
    return out.empty() ? "  (none: the process has ended)\n" : out;
}

std::string stacks(pid_t pid) {
    auto said = output_of({"gdb", "-nx", "-batch", "-p", std::to_string(pid), "-iex", "set debuginfod enabled off",
                           "-ex", "set pagination off", "-ex", "set print thread-events off", "-ex",
                           "thread apply all bt"},
                          kStackLimit);
    if (!said) return "gdb could not be started (is it installed?)\n";
    return *said;
}

// The test the command line asks for, as ctest names it.
std::string asked_test(int argc, char** argv) {
    constexpr std::string_view kFilter = "--gtest_filter=";
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with(kFilter)) return std::string(argv[i] + kFilter.size());
    return "(the whole program)";
}

void report(pid_t pid, const std::string& test, const Tail& tail, double limit) {
    std::string running = tail.running().empty() ? "none started yet" : tail.running();
    write_out("\n=== The watchdog of " + test + " fired at " + std::to_string(static_cast<int>(limit)) +
              " s: the test is still running ===\nTest running: " + running + "\n\nThreads, as the kernel sees them:\n" +
              kernel_threads(pid) + "\nStacks of every thread:\n");
    write_out(stacks(pid));
    write_out("\nThe test's last " + std::to_string(kTailLines) + " lines of output:\n" + tail.text() +
              "=== The watchdog ended the test ===\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_watchdog <program> [arguments]\n");
        return 2;
    }
    const char* seconds = std::getenv("QD_WATCHDOG_SECONDS");
    const double limit = seconds ? std::atof(seconds) : 0.0;
    if (limit <= 0) {
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "test_watchdog: cannot run %s: %s\n", argv[1], std::strerror(errno));
        return 127;
    }
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        std::perror("test_watchdog: pipe");
        return 2;
    }
    // This program has no threads: the child may do more than exec. It
    // leads a group of its own, so that what it starts is ended with it, and
    // it dies with the watchdog.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::setpgid(0, 0);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::execv(argv[1], argv + 1);
        std::fprintf(stderr, "test_watchdog: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    if (pid < 0) {
        std::perror("test_watchdog: fork");
        return 2;
    }
    ::setpgid(pid, pid);
    child_group = pid;
    ::close(out[1]);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal, pass_on);
    ::signal(SIGPIPE, SIG_IGN);
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    Tail tail;
    char buffer[16384];
    bool output_open = true;
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            report(pid, asked_test(argc, argv), tail, limit);
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return 1;
        }
        pollfd watched[2] = {{output_open ? out[0] : -1, POLLIN, 0}, {ended, POLLIN, 0}};
        // Without a process descriptor, the exit is noticed within a tenth of a second.
        const int wait_ms = static_cast<int>(ended >= 0 ? left : std::min<long long>(left, 100));
        if (::poll(watched, 2, wait_ms) < 0) continue;
        if (output_open && (watched[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0) {
                write_out(std::string_view(buffer, static_cast<std::size_t>(n)));
                tail.add(std::string_view(buffer, static_cast<std::size_t>(n)));
            } else if (n == 0 || errno != EINTR) {
                output_open = false;
            }
        }
    }
    // What the test wrote before it ended; a process it left behind may keep
    // the pipe open, so only what is there now.
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; output_open && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        write_out(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (WIFSIGNALED(status)) {
        ::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
        return 128 + WTERMSIG(status);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
