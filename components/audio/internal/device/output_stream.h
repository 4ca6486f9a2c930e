// A playback stream of interleaved 32-bit float frames on an output device.
//
// The data callback runs on the server connection's thread and must fill the
// whole buffer it is given; the error callback runs there too when the
// stream fails while it runs (the server went away, the device was lost).
// Neither may call back into the stream. Destroying the stream stops both
// callbacks before it returns.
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

class OutputStream {
public:
    // Connects a stream with `config` (F32 only) to the device, corked: the
    // data callback is not called before start().
    static common::Result<std::unique_ptr<OutputStream>> build(const Device& device, const StreamConfig& config,
                                                               OutputCallback on_data, ErrorCallback on_error);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    common::Status start();

    // Used by libpulse's callbacks.
    void write(size_t bytes);
    void state_changed();

private:
    OutputStream() = default;

    std::shared_ptr<Server> server_;
    pa_stream* stream_ = nullptr;
    size_t frame_bytes_ = 0;
    bool running_ = false;  // under the loop lock
    OutputCallback on_data_;
    ErrorCallback on_error_;
};

}  // namespace audio::device
