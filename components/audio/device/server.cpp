#include "audio/device/server.h"

#include <pulse/rtclock.h>

namespace audio::device {

namespace {

void on_context_state(pa_context*, void* userdata) {
    static_cast<Server*>(userdata)->signal();
}

void on_timeout(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* flag = static_cast<std::pair<bool*, Server*>*>(userdata);
    *flag->first = true;
    flag->second->signal();
}

bool context_dead(pa_context* context) {
    pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

}  // namespace

common::Result<std::shared_ptr<Server>> Server::connect() {
    std::shared_ptr<Server> server(new Server());
    server->loop_ = pa_threaded_mainloop_new();
    if (server->loop_ == nullptr) return common::fail("cannot create the sound server main loop");
    pa_threaded_mainloop_set_name(server->loop_, "qd-pulse");
    server->context_ = pa_context_new(pa_threaded_mainloop_get_api(server->loop_), "Quorindel");
    if (server->context_ == nullptr) return common::fail("cannot create the sound server context");
    pa_context_set_state_callback(server->context_, on_context_state, server.get());

    if (pa_threaded_mainloop_start(server->loop_) < 0) return common::fail("cannot start the sound server main loop");
    LoopLock lock(*server);
    if (pa_context_connect(server->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return common::fail("cannot connect to the sound server", common::Error(server->last_error()));
    bool ready = server->wait_locked([&] { return pa_context_get_state(server->context_) == PA_CONTEXT_READY; });
    if (!ready) {
        if (context_dead(server->context_))
            return common::fail("cannot connect to the sound server", common::Error(server->last_error()));
        return common::fail("cannot connect to the sound server", common::Error("timed out"));
    }
    return server;
}

Server::~Server() {
    if (loop_ == nullptr) return;
    if (context_ != nullptr) {
        {
            LoopLock lock(*this);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
    }
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool Server::wait_locked(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    bool timed_out = false;
    std::pair<bool*, Server*> flag{&timed_out, this};
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    pa_time_event* timer =
        pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(micros), on_timeout, &flag);
    bool result = false;
    for (;;) {
        if (done()) {
            result = true;
            break;
        }
        if (timed_out || context_dead(context_)) break;
        pa_threaded_mainloop_wait(loop_);
    }
    if (timer != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return result;
}

std::string Server::last_error() const { return pa_strerror(pa_context_errno(context_)); }

}  // namespace audio::device
