// The connection to the PulseAudio sound server: one threaded main loop and
// one context, shared by reference counting between the devices and streams
// opened through it. Every libpulse call on the context or its streams must
// be made with the loop locked (LoopLock); callbacks run on the loop's thread
// with the lock already held.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace audio::device {

// Bound on connecting and on each request to the server, so that a hung
// server fails an open instead of freezing it.
inline constexpr std::chrono::milliseconds kServerTimeout{5000};

class Server {
public:
    // Connects to the user's default server. Never starts a server itself.
    static common::Result<std::shared_ptr<Server>> connect();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // With the loop locked: waits until `done()` holds, the context fails or
    // `timeout` passes. True when `done()` held. Callbacks that change what
    // `done()` reads must call signal().
    bool wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout = kServerTimeout);
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

    // The context's last error as text, with the loop locked.
    std::string last_error() const;

private:
    Server() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// Holds the main loop's lock for its scope.
class LoopLock {
public:
    explicit LoopLock(const Server& server) : loop_(server.loop()) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

}  // namespace audio::device
