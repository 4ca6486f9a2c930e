/*
 * Builds a throwaway desktop and runs programs inside it. The constructor goes in steps, a
 * temporary root folder, an X server, then a bus whose address and helper process id come back
 * through a pipe, and sets ok_ last, so an early return leaves it false. environment() turns those
 * results into variables, spawn() starts a program with them, and capture() builds on spawn(),
 * wait_exit() and read_file(). The destructor undoes the steps in reverse and allows for a session
 * that stopped halfway.
 */
#include "desktop_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures/xvfb.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The result points into the strings themselves, so the vector passed in must outlive it and stay
// unchanged. posix_spawnp finds the end of each list by the closing nullptr.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Takes one byte at a time so that nothing past the line break leaves the pipe and a second call
// can read the next line. End of file returns whatever has arrived, possibly nothing.
std::string read_line(int fd, std::chrono::milliseconds timeout) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line += c;
        } else if (n == 0) {
            return line;
        } else if (errno != EINTR) {
            std::this_thread::sleep_for(10ms);
        }
    }
    return line;
}

}  // namespace

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool wait_for_text(const fs::path& file, const std::string& text, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read_file(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

DesktopSession::DesktopSession() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/qd-desktop-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    root_ = pattern;
    for (const char* sub : {"runtime", "home", "data", "cache", "config"}) fs::create_directories(root_ / sub);
    ::chmod((root_ / "runtime").c_str(), 0700);

    try {
        xvfb_ = std::make_unique<test_support::Xvfb>("1600x1000x24");
    } catch (const std::exception&) {
        return;
    }

    // dbus-run-session ends its bus when its child ends; the child tells us
    // the bus address and its own process id, then sleeps.
    int out[2];
    if (::pipe(out) != 0) return;
    // exec keeps the shell's process id, so the number printed by $$ is still right once the shell
    // has become sleep.
    std::vector<std::string> dbus{"dbus-run-session", "--", "sh", "-c",
                                  "echo \"$DBUS_SESSION_BUS_ADDRESS\"; echo $$; exec sleep 100000"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, (root_ / "dbus.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    auto dargv = pointers(dbus);
    int spawned = posix_spawnp(&dbus_, "dbus-run-session", &actions, nullptr, dargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        dbus_ = -1;
        return;
    }
    // The parent's write end is closed by now, so a child that dies before printing gives end of
    // file and an empty line here.
    bus_address_ = read_line(out[0], 20s);
    auto child = read_line(out[0], 5s);
    ::close(out[0]);
    if (bus_address_.empty() || child.empty()) return;
    dbus_child_ = std::stoi(child);
    ok_ = true;
}

DesktopSession::~DesktopSession() {
    // Ending the sleeping child lets dbus-run-session close its bus itself; it is signalled
    // directly only if it is still running after 5 seconds.
    if (dbus_child_ > 0) ::kill(dbus_child_, SIGTERM);
    if (dbus_ > 0 && !wait_exit(dbus_, 5s)) end(dbus_);
    xvfb_.reset();
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

std::string DesktopSession::display() const { return xvfb_ ? xvfb_->display() : std::string(); }

std::vector<std::string> DesktopSession::environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Inherited values go before the session's own are added, so none of these names appears
        // twice. WAYLAND_DISPLAY gets no replacement, which keeps programs off the real desktop.
        for (const char* drop : {"DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=", "HOME=", "XDG_DATA_HOME=",
                                 "XDG_CACHE_HOME=", "XDG_CONFIG_HOME=", "WAYLAND_DISPLAY="})
            if (entry.starts_with(drop)) entry.clear();
        if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display());
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address_);
    env.push_back("XDG_RUNTIME_DIR=" + (root_ / "runtime").string());
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("XDG_DATA_HOME=" + (root_ / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (root_ / "cache").string());
    env.push_back("XDG_CONFIG_HOME=" + (root_ / "config").string());
    env.push_back("GDK_BACKEND=x11");
    env.push_back("NO_AT_BRIDGE=1");
    return env;
}

pid_t DesktopSession::spawn(const std::vector<std::string>& argv, const fs::path& log) const {
    auto args = argv;
    auto env = environment();
    auto a = pointers(args);
    auto e = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log must be open as descriptor 2 before it is copied to 1.
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

std::optional<int> DesktopSession::wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A normal exit gives its own status and a death by signal 128 plus the signal number, so
        // SIGTERM (15) reads as 143.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A process that was already collected ends up here. The -1 is still a value, so end()
        // does not go on to SIGKILL.
        if (done < 0) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

void DesktopSession::end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!wait_exit(pid, 3s)) {
        ::kill(pid, SIGKILL);
        wait_exit(pid, 3s);
    }
}

std::string DesktopSession::capture(const std::vector<std::string>& argv) const {
    auto log = root_ / "capture.out";
    // spawn() appends, so output left by an earlier command would be returned again.
    fs::remove(log);
    pid_t pid = spawn(argv, log);
    if (pid < 0 || !wait_exit(pid, 20s)) {
        end(pid);
        return {};
    }
    return read_file(log);
}
