/*
 * Plays audio by letting the sound server ask for it: when the server wants more bytes, the loop
 * thread calls write(), which has the callback fill the server's own buffer. build() checks the
 * format and stores the callback before opening the stream. Opening goes through RevivingStream to
 * connect(), which also runs for each revival and so applies the same latency settings again.
 */
#include "audio/internal/device/output_stream.h"

#include <fmt/format.h>

namespace audio::device {

namespace {

// Latency asked of the server: short enough that pause, duck and flush are
// heard at once, long enough not to underrun on a busy machine.
constexpr uint32_t kTargetLatencyMs = 100;
// The smallest refill the server should ask for, a fifth of the target latency.
constexpr uint32_t kRequestMs = 20;

void on_write(pa_stream*, size_t bytes, void* userdata) { static_cast<OutputStream*>(userdata)->write(bytes); }

}  // namespace

common::Result<std::unique_ptr<OutputStream>> OutputStream::build(const Device& device, const StreamConfig& config,
                                                                  OutputCallback on_data, ErrorCallback on_error,
                                                                  ConnectionCallback on_connection) {
    if (device.direction() != Direction::Output) return common::fail("not an output device");
    if (config.format != SampleFormat::F32)
        return common::fail(fmt::format("sample format {} is not supported", format_name(config.format)));
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.rate, static_cast<uint8_t>(config.channels)};
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return common::fail(fmt::format("invalid stream format: {} Hz, {} channels", config.rate, config.channels));

    std::unique_ptr<OutputStream> out(new OutputStream(std::move(on_error), std::move(on_connection)));
    // The callback and frame size must be set before open(): the server may request audio while
    // the stream is still corked, and write() divides by the frame size.
    out->on_data_ = std::move(on_data);
    out->frame_bytes_ = pa_frame_size(&spec);
    QD_TRY(out->open(device.server(), spec));
    return out;
}

common::Status OutputStream::connect(bool corked) {
    Server& server = *server_;
    pa_channel_map map;
    // Some channel counts have no standard layout; the fallback then names the remaining channels
    // as auxiliary ones so that the map is still valid.
    if (pa_channel_map_init_auto(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr)
        pa_channel_map_init_extend(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(server.context(), "Quorindel output", &spec_, &map);
    if (stream_ == nullptr) return common::fail(server.last_error());
    follow_state();
    pa_stream_set_write_callback(stream_, on_write, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    // At 48000 Hz stereo float, with 8 bytes per frame, the target is 38400 bytes and the smallest
    // request below is 7680.
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kTargetLatencyMs * 1000, &spec_));
    // The default start threshold: after an underrun the server waits for
    // fresh audio instead of skipping what arrives late.
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(pa_usec_to_bytes(kRequestMs * 1000, &spec_));
    attr.fragsize = static_cast<uint32_t>(-1);
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (corked) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    // No device name: the stream follows the default sink when it changes.
    if (pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        // The error is read before the stream is released, as the calls made there could replace
        // it.
        common::Error error(server.last_error());
        release_stream();
        return std::unexpected(std::move(error));
    }
    return common::ok();
}

OutputStream::~OutputStream() { close(); }

void OutputStream::write(size_t bytes) {
    while (bytes >= frame_bytes_) {
        void* data = nullptr;
        size_t size = bytes;
        // On return, size is what the server's buffer holds, which may be less than asked; the
        // loop then goes round for the rest.
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
            report_error();
            return;
        }
        // Keeps whole frames: with 8-byte frames, 4100 bytes become 4096, which is 1024 floats. If
        // nothing is left, the buffer is handed back unused.
        size -= size % frame_bytes_;
        if (size == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        // The callback must fill the whole span, silence included, because all of it is sent.
        on_data_(std::span<float>(static_cast<float*>(data), size / sizeof(float)));
        if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            report_error();
            return;
        }
        bytes -= size;
    }
}

}  // namespace audio::device
