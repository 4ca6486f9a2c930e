/*
 * Owns the connection to the sound server and the thread its loop runs on. Callers take the loop
 * lock, start something and sleep in wait_locked() until a callback signals. Losing the connection
 * does not by itself start a reconnect: a watcher whose stream failed calls retry_later(), and the
 * timer leads to retry(). That either tells the watchers at once or replaces the dead context, in
 * which case context_state_changed() tells them when the new one is ready.
 */
#include "audio/device/server.h"

#include <pulse/rtclock.h>

#include <algorithm>

namespace audio::device {

namespace {

void on_context_state(pa_context* context, void* userdata) {
    static_cast<Server*>(userdata)->context_state_changed(context);
}

void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* flag = static_cast<std::pair<bool*, Server*>*>(userdata);
    *flag->first = true;
    flag->second->signal();
}

void on_retry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    static_cast<Server*>(userdata)->retry();
}

bool context_dead(pa_context* context) {
    pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

pa_context* new_context(pa_threaded_mainloop* loop, Server* server) {
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Quorindel");
    if (context != nullptr) pa_context_set_state_callback(context, on_context_state, server);
    return context;
}

// Clears the callback before disconnecting, so the deliberate end of a context is not taken for a
// failed reconnect. The caller's pointer is set to null.
void drop_context(pa_context*& context) {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}

}  // namespace

common::Result<std::shared_ptr<Server>> Server::connect() {
    std::shared_ptr<Server> server(new Server());
    server->loop_ = pa_threaded_mainloop_new();
    if (server->loop_ == nullptr) return common::fail("cannot create the sound server main loop");
    pa_threaded_mainloop_set_name(server->loop_, "qd-pulse");
    server->context_ = new_context(server->loop_, server.get());
    if (server->context_ == nullptr) return common::fail("cannot create the sound server context");

    if (pa_threaded_mainloop_start(server->loop_) < 0) return common::fail("cannot start the sound server main loop");
    // Declared after server, so on an error return the lock is released before the destructor
    // runs, which takes it again and stops the loop.
    LoopLock lock(*server);
    // With autospawn off, a server that is not running is an error here instead of being launched.
    if (pa_context_connect(server->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return common::fail("cannot connect to the sound server", common::Error(server->last_error()));
    bool ready = server->wait_locked([&] { return pa_context_get_state(server->context_) == PA_CONTEXT_READY; });
    if (!ready) {
        // A dead context has its own error to pass on; if it is merely still connecting, the wait
        // ran out of time.
        if (context_dead(server->context_))
            return common::fail("cannot connect to the sound server", common::Error(server->last_error()));
        return common::fail("cannot connect to the sound server", common::Error("timed out"));
    }
    return server;
}

Server::~Server() {
    if (loop_ == nullptr) return;
    {
        // The lock must be released before the loop is stopped, since stopping joins the loop
        // thread and that thread needs the lock to finish. For the same reason the last owner must
        // not let go on the loop thread.
        LoopLock lock(*this);
        if (retry_timer_ != nullptr) {
            pa_threaded_mainloop_get_api(loop_)->time_free(retry_timer_);
            retry_timer_ = nullptr;
        }
        drop_context(context_);
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// Call with the loop lock held and not from the loop thread; the wait gives up the lock while
// asleep so callbacks can run. Returns false on timeout or when the context dies.
bool Server::wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    bool timed_out = false;
    std::pair<bool*, Server*> flag{&timed_out, this};
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    pa_time_event* timer =
        pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(micros), on_timeout, &flag);
    bool result = false;
    for (;;) {
        // Checked before the timeout, so an answer that arrives together with it still counts. Any
        // signal wakes the wait, hence the loop.
        if (done()) {
            result = true;
            break;
        }
        if (timed_out || context_dead(context_)) break;
        pa_threaded_mainloop_wait(loop_);
    }
    // The timer points at locals of this function, so it must be gone before returning.
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return result;
}

std::string Server::last_error() const { return pa_strerror(pa_context_errno(context_)); }

// Hold the loop lock for this and for unwatch(), as the loop thread walks the list.
void Server::watch(Watcher* watcher) { watchers_.push_back(watcher); }

void Server::unwatch(Watcher* watcher) { std::erase(watchers_, watcher); }

void Server::retry_later() {
    // One timer serves the whole server: if two streams fail together, the second request joins
    // the first.
    if (retry_timer_ != nullptr) return;
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(kRetryInterval).count();
    // A timer of the loop; a failed context still makes one.
    retry_timer_ = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(micros), on_retry, this);
}

void Server::retry() {
    // The fired timer is cleared first; otherwise retry_later() would see it as pending and never
    // arm a new one.
    pa_threaded_mainloop_get_api(loop_)->time_free(retry_timer_);
    retry_timer_ = nullptr;
    if (watchers_.empty()) return;
    // The connection itself is fine and just streams were lost, so they can reconnect right away.
    if (pa_context_get_state(context_) == PA_CONTEXT_READY) {
        tell_watchers();
        return;
    }
    if (!context_dead(context_)) return;  // a reconnect is under way; its state change goes on
    // A failed context cannot connect again: start over with a new one.
    pa_context* fresh = new_context(loop_, this);
    // The old context is kept until a new one exists, because retry_later() makes its timer from
    // context_.
    if (fresh == nullptr) {
        retry_later();
        return;
    }
    drop_context(context_);
    context_ = fresh;
    // Set before connecting, since the state callback may run inside the call. If that already
    // booked a retry, the one below changes nothing.
    reconnecting_ = true;
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        reconnecting_ = false;
        retry_later();
    }
}

void Server::context_state_changed(pa_context* context) {
    signal();
    // The first connection, made in connect(), needs no more than the signal; the rest is for
    // reconnects.
    if (context != context_ || !reconnecting_) return;
    pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        reconnecting_ = false;
        tell_watchers();
    } else if (context_dead(context)) {
        reconnecting_ = false;
        retry_later();
    }
}

void Server::tell_watchers() {
    // A watcher may ask for another retry, never watch or unwatch, here.
    for (Watcher* watcher : watchers_) watcher->server_ready();
}

}  // namespace audio::device
