// A capture stream of interleaved frames from an input device, in 32-bit
// float or 16-bit integer samples (the server converts from the device's
// own format).
//
// The data callback runs on the server connection's thread with each piece
// the server delivers; the error callback runs there too when the stream
// fails while it runs. A lost stream is connected again, with the same
// format, once the server is back; the connection callback, on that thread,
// hears of the loss and of the return. None of them may call back into the
// stream. Destroying the stream
// stops every callback before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "audio/device/device.h"
#include "audio/internal/device/output_stream.h"
#include "common/result.h"

namespace audio::device {

using InputCallbackF32 = std::function<void(std::span<const float> interleaved)>;
using InputCallbackI16 = std::function<void(std::span<const int16_t> interleaved)>;

class InputStream : private Server::Watcher {
public:
    // Connects a stream with `config` to the device, corked: no data arrives
    // before start(). The callback given must match config.format.
    static common::Result<std::unique_ptr<InputStream>> build_f32(const Device& device, const StreamConfig& config,
                                                                  InputCallbackF32 on_data, ErrorCallback on_error,
                                                                  ConnectionCallback on_connection = nullptr);
    static common::Result<std::unique_ptr<InputStream>> build_i16(const Device& device, const StreamConfig& config,
                                                                  InputCallbackI16 on_data, ErrorCallback on_error,
                                                                  ConnectionCallback on_connection = nullptr);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    common::Status start();

    // Used by libpulse's callbacks.
    void read();
    void state_changed();

private:
    InputStream() = default;
    static common::Result<std::unique_ptr<InputStream>> build(const Device& device, const StreamConfig& config,
                                                              std::unique_ptr<InputStream> out);
    // pa_stream_new and pa_stream_connect_record on the server's context.
    common::Status connect(bool corked);
    void server_ready() override;

    std::shared_ptr<Server> server_;
    pa_stream* stream_ = nullptr;
    pa_sample_spec spec_{};
    // Under the loop lock.
    bool running_ = false;
    bool started_ = false;
    bool lost_ = false;      // failed after it ran; connected again when the server is ready
    bool reviving_ = false;  // a new connection is under way
    InputCallbackF32 on_f32_;
    InputCallbackI16 on_i16_;
    ErrorCallback on_error_;
    ConnectionCallback on_connection_;
};

}  // namespace audio::device
