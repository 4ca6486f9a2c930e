// What playback and capture streams share: a stream on the sound server
// that is connected corked, started once, and connected again after a loss.
//
// A running stream that fails (the server went away, the device was lost)
// reports the error and asks the server for a retry; once the server is
// ready again the stream is connected anew with the same format, playing
// or capturing at once when it did before. The connection callback hears
// of the loss and of the return. Every callback runs on the server
// connection's thread and must not call back into the stream.
#pragma once

#include <pulse/pulseaudio.h>

#include <functional>
#include <memory>

#include "audio/device/server.h"
#include "common/error.h"
#include "common/result.h"

namespace audio::device {

using ErrorCallback = std::function<void(const common::Error& error)>;
// False when a running stream is lost, true when it plays or captures again.
using ConnectionCallback = std::function<void(bool connected)>;

class RevivingStream : private Server::Watcher {
public:
    RevivingStream(const RevivingStream&) = delete;
    RevivingStream& operator=(const RevivingStream&) = delete;

    common::Status start();

    // Used by libpulse's state callback.
    void state_changed();

protected:
    RevivingStream(ErrorCallback on_error, ConnectionCallback on_connection)
        : on_error_(std::move(on_error)), on_connection_(std::move(on_connection)) {}
    // The stream that owns what the callbacks use calls close() first.
    ~RevivingStream() = default;

    // Connects corked to `server` with `spec`, waits until the stream is
    // ready, and from then on brings it back after a loss.
    common::Status open(std::shared_ptr<Server> server, const pa_sample_spec& spec);
    // Stops every callback before it returns.
    void close();

    // pa_stream_new and pa_stream_connect_* on the server's context into
    // stream_, with the loop locked; calls follow_state() on the new stream
    // and releases it again when the connection fails.
    virtual common::Status connect(bool corked) = 0;
    void follow_state();
    // Detaches every callback, disconnects and frees the stream; null after.
    void release_stream();
    // Hands the server's last error to the error callback.
    void report_error() const;

    std::shared_ptr<Server> server_;
    pa_stream* stream_ = nullptr;
    pa_sample_spec spec_{};

private:
    void server_ready() override;

    ErrorCallback on_error_;
    ConnectionCallback on_connection_;
    // Under the loop lock.
    bool running_ = false;
    bool started_ = false;
    bool lost_ = false;      // failed after it ran; connected again when the server is ready
    bool reviving_ = false;  // a new connection is under way
};

}  // namespace audio::device
