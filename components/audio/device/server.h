// The connection to the PulseAudio sound server: one threaded main loop and
// one context, shared by reference counting between the devices and streams
// opened through it. Every libpulse call on the context or its streams must
// be made with the loop locked (LoopLock); callbacks run on the loop's thread
// with the lock already held.
//
// Sound servers restart (a device change, an update, a crash). A stream that
// is lost asks for a retry; the server then tries again every
// kRetryInterval on a timer of its own loop, with a fresh context when the
// old one has failed, and tells its watchers once it is ready again.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

namespace audio::device {

// Bound on connecting and on each request to the server, so that a hung
// server fails an open instead of freezing it.
inline constexpr std::chrono::milliseconds kServerTimeout{5000};
// How often a lost server (or a lost stream on it) is tried again.
inline constexpr std::chrono::milliseconds kRetryInterval{250};

class Server {
public:
    // What a stream implements to be brought back after a loss. Called on
    // the loop's thread with the lock held, whenever the context is ready
    // after a retry; a watcher that lost nothing does nothing.
    class Watcher {
    public:
        virtual void server_ready() = 0;

    protected:
        ~Watcher() = default;
    };

    // Connects to the user's default server. Never starts a server itself.
    static common::Result<std::shared_ptr<Server>> connect();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    pa_threaded_mainloop* loop() const { return loop_; }
    // With the loop locked; a retry may replace the context.
    pa_context* context() const { return context_; }

    // With the loop locked: waits until `done()` holds, the context fails or
    // `timeout` passes. True when `done()` held. Callbacks that change what
    // `done()` reads must call signal().
    bool wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout = kServerTimeout);
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

    // The context's last error as text, with the loop locked.
    std::string last_error() const;

    // With the loop locked. A watcher must unwatch before it goes.
    void watch(Watcher* watcher);
    void unwatch(Watcher* watcher);
    // With the loop locked: one more try in kRetryInterval (one timer however
    // often it is asked for).
    void retry_later();

    // Used by libpulse's callbacks.
    void context_state_changed(pa_context* context);
    void retry();

private:
    Server() = default;
    void tell_watchers();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    // Under the loop lock.
    std::vector<Watcher*> watchers_;
    pa_time_event* retry_timer_ = nullptr;
    bool reconnecting_ = false;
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
