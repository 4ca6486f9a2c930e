/*
 * Keeps a stream usable across the loss of the sound server. open() connects it corked, waits
 * until it is ready and registers it as a watcher; start() then lets it run. When a running stream
 * fails, state_changed() reports the loss and asks the server for a retry, which comes back as
 * server_ready() and connects a new pa_stream. The flags running_, lost_ and reviving_ record
 * where in this cycle the stream is, and they change under the loop lock.
 */
#include "audio/internal/device/reviving_stream.h"

namespace audio::device {

namespace {

struct SuccessRequest {
    Server* server;
    bool done = false;
    bool ok = false;
};

void on_success(pa_stream*, int success, void* userdata) {
    auto* request = static_cast<SuccessRequest*>(userdata);
    request->ok = success != 0;
    request->done = true;
    request->server->signal();
}

void on_state(pa_stream*, void* userdata) { static_cast<RevivingStream*>(userdata)->state_changed(); }

// After pa_stream_connect_*: waits until the stream is ready or has failed.
common::Status wait_stream_ready(Server& server, pa_stream* stream) {
    bool settled = server.wait_locked([stream] {
        pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
    });
    if (!settled) return common::fail("the sound server did not answer");
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return common::fail(server.last_error());
    return common::ok();
}

// Starts a stream that was connected corked.
common::Status uncork_stream(Server& server, pa_stream* stream) {
    SuccessRequest request{&server};
    pa_operation* operation = pa_stream_cork(stream, 0, on_success, &request);
    if (operation == nullptr) return common::fail(server.last_error());
    bool answered = server.wait_locked([&] { return request.done; });
    // Without the cancel, a late answer would write into the request after this function has
    // returned.
    if (!answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!answered) return common::fail("the sound server did not answer");
    if (!request.ok) return common::fail(server.last_error());
    return common::ok();
}

// True once a stream that ran has failed or ended.
bool stream_lost(pa_stream* stream) {
    pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

common::Status RevivingStream::open(std::shared_ptr<Server> server, const pa_sample_spec& spec) {
    server_ = std::move(server);
    spec_ = spec;
    LoopLock lock(*server_);
    QD_TRY(connect(true));
    QD_TRY(wait_stream_ready(*server_, stream_));
    // Set once the stream is ready, so a failure while opening is returned to the caller and not
    // also reported as a loss.
    running_ = true;
    server_->watch(this);
    return common::ok();
}

// Unhooks the stream from the server's retries before releasing it, under one lock, so no revival
// can slip in between. Does nothing if open() never ran.
void RevivingStream::close() {
    if (server_ == nullptr) return;
    LoopLock lock(*server_);
    server_->unwatch(this);
    release_stream();
}

common::Status RevivingStream::start() {
    LoopLock lock(*server_);
    QD_TRY(uncork_stream(*server_, stream_));
    // Remembered for revival: server_ready() connects the new stream uncorked once this is set.
    started_ = true;
    return common::ok();
}

void RevivingStream::follow_state() { pa_stream_set_state_callback(stream_, on_state, this); }

void RevivingStream::release_stream() {
    if (stream_ == nullptr) return;
    // The callbacks go first, because disconnecting changes the state and would otherwise call
    // back into state_changed().
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void RevivingStream::report_error() const {
    if (on_error_) on_error_(common::Error(server_->last_error()));
}

// A loss is reported once: running_ turns false, lost_ true. A failed revival just books another
// retry, without a new report, and lost_ stays set until a new stream is ready.
void RevivingStream::state_changed() {
    const bool failed = stream_lost(stream_);
    if (reviving_) {
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
            reviving_ = false;
            lost_ = false;
            running_ = true;
            if (on_connection_) on_connection_(true);
        } else if (failed) {
            reviving_ = false;
            server_->retry_later();
        }
    } else if (running_ && failed) {
        running_ = false;
        lost_ = true;
        report_error();
        if (on_connection_) on_connection_(false);
        server_->retry_later();
    }
    // Wakes wait_stream_ready(), which sleeps until the state settles.
    server_->signal();
}

void RevivingStream::server_ready() {
    // The server tells each watcher, including those whose stream still runs and those whose new
    // stream is still connecting; both are left alone.
    if (!lost_ || reviving_) return;
    release_stream();
    // At once playing or capturing again when it did before; audio queued
    // meanwhile waits for it.
    if (!connect(!started_)) {
        server_->retry_later();
        return;
    }
    reviving_ = true;
}

}  // namespace audio::device
