// A capture stream of interleaved frames from an input device, in 32-bit
// float or 16-bit integer samples (the server converts from the device's
// own format).
//
// The data callback runs on the server connection's thread with each piece
// the server delivers; the error callback runs there too when the stream
// fails while it runs, and a lost stream comes back as RevivingStream says.
// None of them may call back into the stream. Destroying the stream stops
// every callback before it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "audio/device/device.h"
#include "audio/internal/device/reviving_stream.h"
#include "common/result.h"

namespace audio::device {

using InputCallbackF32 = std::function<void(std::span<const float> interleaved)>;
using InputCallbackI16 = std::function<void(std::span<const int16_t> interleaved)>;

class InputStream final : public RevivingStream {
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

    // Used by libpulse's read callback.
    void read();

private:
    InputStream(ErrorCallback on_error, ConnectionCallback on_connection)
        : RevivingStream(std::move(on_error), std::move(on_connection)) {}
    static common::Result<std::unique_ptr<InputStream>> build(const Device& device, const StreamConfig& config,
                                                              std::unique_ptr<InputStream> out);
    // pa_stream_new and pa_stream_connect_record on the server's context.
    common::Status connect(bool corked) override;

    InputCallbackF32 on_f32_;
    InputCallbackI16 on_i16_;
};

}  // namespace audio::device
