// A playback stream of interleaved 32-bit float frames on an output device.
//
// The data callback runs on the server connection's thread and must fill the
// whole buffer it is given; the error callback runs there too when the
// stream fails while it runs (the server went away, the device was lost).
// A lost stream is connected again, with the same format, once the server
// is back; the connection callback, on that thread, hears of the loss and of
// the return. None of them may call back into the stream. Destroying the stream stops every callback
// before it returns.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "audio/device/device.h"
#include "common/error.h"
#include "common/result.h"

namespace audio::device {

using OutputCallback = std::function<void(std::span<float> interleaved)>;
using ErrorCallback = std::function<void(const common::Error& error)>;
// False when a running stream is lost, true when it plays or captures again.
using ConnectionCallback = std::function<void(bool connected)>;

class OutputStream : private Server::Watcher {
public:
    // Connects a stream with `config` (F32 only) to the device, corked: the
    // data callback is not called before start().
    static common::Result<std::unique_ptr<OutputStream>> build(const Device& device, const StreamConfig& config,
                                                               OutputCallback on_data, ErrorCallback on_error,
                                                               ConnectionCallback on_connection = nullptr);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    common::Status start();

    // Used by libpulse's callbacks.
    void write(size_t bytes);
    void state_changed();

private:
    OutputStream() = default;
    // pa_stream_new and pa_stream_connect_playback on the server's context.
    common::Status connect(bool corked);
    void server_ready() override;

    std::shared_ptr<Server> server_;
    pa_stream* stream_ = nullptr;
    pa_sample_spec spec_{};
    size_t frame_bytes_ = 0;
    // Under the loop lock.
    bool running_ = false;
    bool started_ = false;
    bool lost_ = false;      // failed after it ran; connected again when the server is ready
    bool reviving_ = false;  // a new connection is under way
    OutputCallback on_data_;
    ErrorCallback on_error_;
    ConnectionCallback on_connection_;
};

}  // namespace audio::device
