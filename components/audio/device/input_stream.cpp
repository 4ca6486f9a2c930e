/*
 * Records from the sound server and hands each piece of audio to a float or 16-bit callback. A
 * build function checks the format, stores the callback and opens the stream, which reaches
 * connect() through RevivingStream. The same connect() runs again when a lost stream is revived,
 * so it sets up everything a new pa_stream needs. From then on the loop thread calls read()
 * whenever data arrives.
 */
#include "audio/internal/device/input_stream.h"

#include <fmt/format.h>

namespace audio::device {

namespace {

// Pieces of about 10 ms: the microphone's pump drains every 5 ms.
constexpr uint32_t kFragmentMs = 10;

void on_read(pa_stream*, size_t, void* userdata) { static_cast<InputStream*>(userdata)->read(); }

}  // namespace

common::Result<std::unique_ptr<InputStream>> InputStream::build_f32(const Device& device, const StreamConfig& config,
                                                                    InputCallbackF32 on_data, ErrorCallback on_error,
                                                                    ConnectionCallback on_connection) {
    // The format must match the callback stored below, because read() picks its cast by which
    // callback is set and does not look at the format again.
    if (config.format != SampleFormat::F32) return common::fail("the callback takes F32 samples");
    std::unique_ptr<InputStream> out(new InputStream(std::move(on_error), std::move(on_connection)));
    out->on_f32_ = std::move(on_data);
    return build(device, config, std::move(out));
}

common::Result<std::unique_ptr<InputStream>> InputStream::build_i16(const Device& device, const StreamConfig& config,
                                                                    InputCallbackI16 on_data, ErrorCallback on_error,
                                                                    ConnectionCallback on_connection) {
    if (config.format != SampleFormat::I16) return common::fail("the callback takes I16 samples");
    std::unique_ptr<InputStream> out(new InputStream(std::move(on_error), std::move(on_connection)));
    out->on_i16_ = std::move(on_data);
    return build(device, config, std::move(out));
}

common::Result<std::unique_ptr<InputStream>> InputStream::build(const Device& device, const StreamConfig& config,
                                                                std::unique_ptr<InputStream> out) {
    if (device.direction() != Direction::Input) return common::fail("not an input device");
    pa_sample_spec spec{config.format == SampleFormat::F32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE, config.rate,
                        static_cast<uint8_t>(config.channels)};
    // The channel count is checked before narrowing as well: 258 channels would become 2 in the
    // uint8_t above and pass as a valid spec.
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return common::fail(fmt::format("invalid stream format: {} Hz, {} channels", config.rate, config.channels));
    QD_TRY(out->open(device.server(), spec));
    return out;
}

// Needs the loop lock held: open() takes it, and a revival already runs on the loop thread. On
// failure stream_ is null again, so a later attempt starts afresh.
common::Status InputStream::connect(bool corked) {
    Server& server = *server_;
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(server.context(), "Quorindel microphone", &spec_, &map);
    if (stream_ == nullptr) return common::fail(server.last_error());
    follow_state();
    pa_stream_set_read_callback(stream_, on_read, this);

    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Just the fragment size matters for recording: 10
    // ms at 48000 Hz stereo float is 480 frames of 8 bytes, so 3840 bytes.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMs * 1000, &spec_));
    auto flags = PA_STREAM_ADJUST_LATENCY;
    if (corked) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_START_CORKED);
    // No device name: the stream follows the default source when it changes.
    if (pa_stream_connect_record(stream_, nullptr, &attr, flags) < 0) {
        common::Error error(server.last_error());
        release_stream();
        return std::unexpected(std::move(error));
    }
    return common::ok();
}

// Closes while this is still an InputStream. Until close() has unhooked it, the loop thread may
// call read() or revive the stream through connect(), and both need this class's members.
InputStream::~InputStream() { close(); }

void InputStream::read() {
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            report_error();
            return;
        }
        // Zero bytes means the buffer is empty; nothing was peeked, so there is nothing to drop.
        if (bytes == 0) return;
        // A hole (data lost by the server) has no samples to hand on.
        if (data != nullptr) {
            if (on_f32_)
                on_f32_(std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
            else if (on_i16_)
                on_i16_(std::span<const int16_t>(static_cast<const int16_t*>(data), bytes / sizeof(int16_t)));
        }
        // Peek returns the same fragment until it is dropped, so a hole must be dropped too or the
        // loop would never advance. The span given to the callback ends here; samples needed later
        // must be copied.
        pa_stream_drop(stream_);
    }
}

}  // namespace audio::device
