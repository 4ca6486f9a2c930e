// A private PulseAudio server with a null sink "testsink" at 48000 Hz for one
// test, and a recorder of that sink's monitor. The server runs in a fresh
// runtime folder, which this process's XDG_RUNTIME_DIR points at while it
// lives; it is ended by its PID and its folder removed.
#pragma once

#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/device/device.h"
#include "common/process_end.h"

extern char** environ;

namespace audio::testing {

inline constexpr uint32_t kSinkRate = 48000;

class PulseServer {
public:
    // Starts the server and waits until it answers (and, with a sink, until
    // the sink is the default device).
    explicit PulseServer(bool with_sink = true) {
        char pattern[] = "/tmp/qd-pulse-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir_ = pattern;
        point_here();

        std::vector<std::string> args = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                                         "-n", "--load=module-native-protocol-unix"};
        if (with_sink) args.push_back("--load=module-null-sink sink_name=testsink rate=48000");
        args.push_back("--log-target=file:" + dir_ + "/server.log");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The server keeps its own files (cookie, state) in the folder too.
        std::string home = "HOME=" + dir_;
        std::string runtime = "XDG_RUNTIME_DIR=" + dir_;
        std::string path = std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        std::vector<char*> envp = {home.data(), runtime.data(), path.data(), nullptr};
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("cannot start pulseaudio");
        if (pid_ == 0) {
            // Ends with the test even if the test crashes.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            execvpe("pulseaudio", argv.data(), envp.data());
            _exit(127);
        }

        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            auto device = device::Device::default_output();
            if (device && (!with_sink || device->has_value())) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        stop();
        throw std::runtime_error("pulseaudio did not come up");
    }

    ~PulseServer() { stop(); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& dir() const { return dir_; }

    // Makes this process look for the server in the private folder.
    void point_here() const {
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        unsetenv("PULSE_SERVER");
        unsetenv("PULSE_SINK");
        unsetenv("DISPLAY");
    }

    void stop() {
        if (pid_ > 0) {
            common::end_process(pid_);
            pid_ = -1;
        }
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
            dir_.clear();
        }
    }

private:
    pid_t pid_ = -1;
    std::string dir_;
};

// Records the left channel of testsink's monitor on its own thread. Make it
// before the mixer under test.
class MonitorRecorder {
public:
    MonitorRecorder() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kSinkRate, 2};
        pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1), static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec))};
        int error = 0;
        simple_ = pa_simple_new(nullptr, "qd-test-recorder", PA_STREAM_RECORD, "testsink.monitor", "monitor", &spec,
                                nullptr, &attr, &error);
        if (simple_ == nullptr) throw std::runtime_error(std::string("recorder: ") + pa_strerror(error));
        // An idle null sink renders two seconds ahead and does not notice a
        // lower latency until that block is over. Restarting it now, with
        // this low-latency recorder attached, makes it run in short blocks.
        if (std::system("pactl suspend-sink testsink 1 && pactl suspend-sink testsink 0") != 0)
            throw std::runtime_error("cannot restart testsink");
        started_ = std::chrono::steady_clock::now();
        thread_ = std::thread([this] { run(); });
    }
    ~MonitorRecorder() { stop(); }

    // Stops recording and returns everything recorded (left channel). The
    // monitor delivers in real time, but a busy machine may read it late:
    // first wait until the recording reaches the moment of this call.
    std::vector<float> stop() {
        if (thread_.joinable()) {
            auto now = std::chrono::steady_clock::now();
            double seconds = std::chrono::duration<double>(now - started_).count() - 0.02;
            auto wanted = static_cast<size_t>(std::max(seconds, 0.0) * kSinkRate);
            while (std::chrono::steady_clock::now() < now + std::chrono::seconds(3)) {
                {
                    std::lock_guard lock(mutex_);
                    if (samples_.size() >= wanted) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            running_ = false;
            thread_.join();
        }
        if (simple_ != nullptr) {
            pa_simple_free(simple_);
            simple_ = nullptr;
        }
        std::lock_guard lock(mutex_);
        return samples_;
    }

private:
    void run() {
        std::vector<float> chunk(2 * 480);
        while (running_) {
            int error = 0;
            if (pa_simple_read(simple_, chunk.data(), chunk.size() * sizeof(float), &error) < 0) break;
            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < chunk.size(); i += 2) samples_.push_back(chunk[i]);
        }
    }

    pa_simple* simple_ = nullptr;
    std::chrono::steady_clock::time_point started_;
    std::atomic<bool> running_{true};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<float> samples_;
};

// One stretch of sound: quiet moments under 3 ms belong to it (a sine passes
// near zero twice a period).
struct Run {
    size_t start;  // first loud sample
    size_t end;    // one past the last loud sample
    double hz;     // from its zero crossings
    double seconds() const { return static_cast<double>(end - start) / kSinkRate; }
};

inline std::vector<Run> loud_runs(const std::vector<float>& x, float threshold = 0.02f) {
    const size_t join = kSinkRate * 3 / 1000;
    std::vector<Run> runs;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) <= threshold) continue;
        if (!runs.empty() && i - runs.back().end < join) runs.back().end = i + 1;
        else runs.push_back({i, i + 1, 0.0});
    }
    for (Run& run : runs) {
        size_t crossings = 0;
        for (size_t i = run.start + 1; i < run.end; ++i)
            if ((x[i - 1] < 0.0f) != (x[i] < 0.0f)) ++crossings;
        run.hz = static_cast<double>(crossings) / 2.0 / run.seconds();
    }
    return runs;
}

// Everything heard of one sound, told apart from the others by its pitch. A
// busy machine may cut a sound with dropouts of silence (late audio is
// delayed, never skipped), so a sound is the sum of its runs.
struct Voice {
    double low_hz, high_hz;
    double seconds = 0.0;
    size_t first = SIZE_MAX;  // first loud sample
    size_t last = 0;          // one past the last loud sample
    bool heard() const { return first != SIZE_MAX; }
    double gap_before(const Voice& later) const { return (double(later.first) - double(last)) / kSinkRate; }
};

// Sorts the runs into the voices by frequency; fragments under 5 ms, too
// short to judge, go with the run before them. Returns the seconds of sound
// that fit no voice.
inline double sort_runs(const std::vector<Run>& runs, std::vector<Voice>& voices) {
    double unknown = 0.0;
    Voice* previous = nullptr;
    for (const Run& run : runs) {
        Voice* voice = nullptr;
        if (run.seconds() < 0.005) {
            voice = previous;
        } else {
            for (Voice& v : voices)
                if (run.hz >= v.low_hz && run.hz <= v.high_hz) voice = &v;
        }
        if (voice == nullptr) {
            if (run.seconds() >= 0.005) unknown += run.seconds();
            continue;
        }
        voice->seconds += run.seconds();
        voice->first = std::min(voice->first, run.start);
        voice->last = std::max(voice->last, run.end);
        previous = voice;
    }
    return unknown;
}

// The longest silence between two runs.
inline double longest_gap(const std::vector<Run>& runs) {
    double gap = 0.0;
    for (size_t i = 1; i < runs.size(); ++i)
        gap = std::max(gap, static_cast<double>(runs[i].start - runs[i - 1].end) / kSinkRate);
    return gap;
}

// `seconds` of a sine at `hz`, amplitude `level`, at `rate`, with `pad`
// seconds of silence before and after.
inline std::vector<float> sine(double hz, double seconds, uint32_t rate, double pad = 0.0, float level = 0.5f) {
    const auto lead = static_cast<size_t>(pad * rate);
    const auto n = static_cast<size_t>(seconds * rate);
    std::vector<float> out(lead + n + lead, 0.0f);
    for (size_t i = 0; i < n; ++i)
        out[lead + i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return out;
}

}  // namespace audio::testing
