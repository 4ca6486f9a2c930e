/*
 * Turns libpulse's asynchronous connect and uncork into calls that wait through
 * Server::wait_locked and return a Status, and holds the teardown and the loss check for the same
 * streams.
 */
#include "audio/internal/device/stream_steps.h"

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
    // Wakes wait_locked to test `done` again, so both fields are set before this.
    request->server->signal();
}

}  // namespace

common::Status wait_stream_ready(Server& server, pa_stream* stream) {
    bool settled = server.wait_locked([stream] {
        pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
    });
    if (!settled) return common::fail("the sound server did not answer");
    // Settled can also mean failed or terminated, so the state is read again.
    if (pa_stream_get_state(stream) != PA_STREAM_READY) return common::fail(server.last_error());
    return common::ok();
}

common::Status uncork_stream(Server& server, pa_stream* stream) {
    SuccessRequest request{&server};
    pa_operation* operation = pa_stream_cork(stream, 0, on_success, &request);
    if (operation == nullptr) return common::fail(server.last_error());
    bool answered = server.wait_locked([&] { return request.done; });
    // `request` lives in this stack frame: without the cancel, a late reply would make on_success
    // write to a dead object.
    if (!answered) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    if (!answered) return common::fail("the sound server did not answer");
    if (!request.ok) return common::fail(server.last_error());
    return common::ok();
}

// The callbacks go first, so that the state change caused by the disconnect does not reach an
// owner being torn down. A null stream is left alone, which makes a second call harmless.
void release_stream(pa_stream*& stream) {
    if (stream == nullptr) return;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
}

bool stream_lost(pa_stream* stream) {
    pa_stream_state_t state = pa_stream_get_state(stream);
    return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace audio::device
