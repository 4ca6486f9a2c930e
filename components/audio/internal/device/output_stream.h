// A playback stream of interleaved 32-bit float frames on an output device.
//
// The data callback runs on the server connection's thread and must fill the
// whole buffer it is given; the error callback runs there too when the
// stream fails while it runs, and a lost stream comes back as
// RevivingStream says. None of them may call back into the stream.
// Destroying the stream stops every callback before it returns.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "audio/device/device.h"
#include "audio/internal/device/reviving_stream.h"
#include "common/result.h"

namespace audio::device {

using OutputCallback = std::function<void(std::span<float> interleaved)>;

class OutputStream final : public RevivingStream {
public:
    // Connects a stream with `config` (F32 only) to the device, corked: the
    // data callback is not called before start().
    static common::Result<std::unique_ptr<OutputStream>> build(const Device& device, const StreamConfig& config,
                                                               OutputCallback on_data, ErrorCallback on_error,
                                                               ConnectionCallback on_connection = nullptr);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Used by libpulse's write callback.
    void write(size_t bytes);

private:
    OutputStream(ErrorCallback on_error, ConnectionCallback on_connection)
        : RevivingStream(std::move(on_error), std::move(on_connection)) {}
    // pa_stream_new and pa_stream_connect_playback on the server's context.
    common::Status connect(bool corked) override;

    size_t frame_bytes_ = 0;
    OutputCallback on_data_;
};

}  // namespace audio::device
