// A private desktop for one test: Xvfb on a free display, a D-Bus session
// from dbus-run-session, and folders of its own for the program's data.
// Everything started here is ended by its process id.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {
class Xvfb;
}

class DesktopSession {
public:
    DesktopSession();
    ~DesktopSession();
    bool ok() const { return ok_; }

    const std::filesystem::path& root() const { return root_; }
    std::string display() const;
    const std::string& bus_address() const { return bus_address_; }
    std::vector<std::string> environment() const;

    // Starts a program with the session's environment, its standard error
    // (and output) appended to `log`.
    pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log) const;
    // Waits for the process to end; nothing when it outlives the timeout.
    static std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout);
    static void end(pid_t pid);

    // Runs a command in the session and returns its standard output.
    std::string capture(const std::vector<std::string>& argv) const;

private:
    bool ok_ = false;
    std::filesystem::path root_;
    std::unique_ptr<test_support::Xvfb> xvfb_;
    pid_t dbus_ = -1;
    pid_t dbus_child_ = -1;
    std::string bus_address_;
};

// Reads the file and tells whether `text` appears, polling until the timeout.
bool wait_for_text(const std::filesystem::path& file, const std::string& text, std::chrono::milliseconds timeout);
std::string read_file(const std::filesystem::path& file);
