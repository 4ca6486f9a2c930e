// A private X server (Xvfb) for one test, on a display number it picks
// itself. DISPLAY points at it while it lives; it is ended by its PID.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/child_process.h"
#include "common/process_end.h"

namespace input::testing {

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("cannot start Xvfb");
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            // Its start-up warnings would only clutter the test log.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "320x240x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            stop();
            throw std::runtime_error("Xvfb did not start");
        }
        display_ = ":" + number;
        setenv("DISPLAY", display_.c_str(), 1);
    }
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

    void stop() {
        common::end_process(pid_);
        pid_ = -1;
    }

    // Runs xdotool on this display, e.g. xdotool({"keydown", "F9"}).
    void xdotool(std::vector<std::string> args) const {
        common::ChildCommand command{"/usr/bin/xdotool", std::move(args), {{"DISPLAY", display_}}, {}};
        auto child = common::spawn_child(command);
        if (!child) throw std::runtime_error("cannot run xdotool: " + child.error().display());
        auto run = child->finish_within(std::chrono::seconds(10));
        if (!run || run->timed_out || !run->status.success())
            throw std::runtime_error("xdotool failed: " + (run ? run->err.bytes : run.error().display()));
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace input::testing
