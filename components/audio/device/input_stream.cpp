#include "audio/internal/device/input_stream.h"

#include <fmt/format.h>

#include "audio/internal/device/stream_steps.h"

namespace audio::device {

namespace {

// Pieces of about 10 ms: the microphone's pump drains every 5 ms.
constexpr uint32_t kFragmentMs = 10;

void on_read(pa_stream*, size_t, void* userdata) { static_cast<InputStream*>(userdata)->read(); }
void on_state(pa_stream*, void* userdata) { static_cast<InputStream*>(userdata)->state_changed(); }

}  // namespace

common::Result<std::unique_ptr<InputStream>> InputStream::build_f32(const Device& device, const StreamConfig& config,
                                                                    InputCallbackF32 on_data, ErrorCallback on_error) {
    if (config.format != SampleFormat::F32) return common::fail("the callback takes F32 samples");
    std::unique_ptr<InputStream> out(new InputStream());
    out->on_f32_ = std::move(on_data);
    out->on_error_ = std::move(on_error);
    return build(device, config, std::move(out));
}

common::Result<std::unique_ptr<InputStream>> InputStream::build_i16(const Device& device, const StreamConfig& config,
                                                                    InputCallbackI16 on_data, ErrorCallback on_error) {
    if (config.format != SampleFormat::I16) return common::fail("the callback takes I16 samples");
    std::unique_ptr<InputStream> out(new InputStream());
    out->on_i16_ = std::move(on_data);
    out->on_error_ = std::move(on_error);
    return build(device, config, std::move(out));
}

common::Result<std::unique_ptr<InputStream>> InputStream::build(const Device& device, const StreamConfig& config,
                                                                std::unique_ptr<InputStream> out) {
    if (device.direction() != Direction::Input) return common::fail("not an input device");
    pa_sample_spec spec{config.format == SampleFormat::F32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE, config.rate,
                        static_cast<uint8_t>(config.channels)};
    if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return common::fail(fmt::format("invalid stream format: {} Hz, {} channels", config.rate, config.channels));

    out->server_ = device.server();
    Server& server = *out->server_;
    LoopLock lock(server);
    pa_channel_map map;
    pa_channel_map_init_auto(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    out->stream_ = pa_stream_new(server.context(), "Quorindel microphone", &spec, &map);
    if (out->stream_ == nullptr) return common::fail(server.last_error());
    pa_stream_set_state_callback(out->stream_, on_state, out.get());
    pa_stream_set_read_callback(out->stream_, on_read, out.get());

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kFragmentMs * 1000, &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    // No device name: the stream follows the default source when it changes.
    if (pa_stream_connect_record(out->stream_, nullptr, &attr, flags) < 0) return common::fail(server.last_error());
    QD_TRY(wait_stream_ready(server, out->stream_));
    out->running_ = true;
    return out;
}

InputStream::~InputStream() {
    if (stream_ == nullptr) return;
    LoopLock lock(*server_);
    release_stream(stream_);
}

common::Status InputStream::start() {
    LoopLock lock(*server_);
    return uncork_stream(*server_, stream_);
}

void InputStream::read() {
    while (pa_stream_readable_size(stream_) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(stream_, &data, &bytes) < 0) {
            if (on_error_) on_error_(common::Error(server_->last_error()));
            return;
        }
        if (bytes == 0) return;
        // A hole (data lost by the server) has no samples to hand on.
        if (data != nullptr) {
            if (on_f32_)
                on_f32_(std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
            else if (on_i16_)
                on_i16_(std::span<const int16_t>(static_cast<const int16_t*>(data), bytes / sizeof(int16_t)));
        }
        pa_stream_drop(stream_);
    }
}

void InputStream::state_changed() {
    if (running_ && stream_lost(stream_)) {
        running_ = false;
        if (on_error_) on_error_(common::Error(server_->last_error()));
    }
    server_->signal();
}

}  // namespace audio::device
