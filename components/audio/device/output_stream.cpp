#include "audio/internal/device/output_stream.h"

#include <fmt/format.h>

#include "audio/internal/device/stream_steps.h"

namespace audio::device {

namespace {

// Latency asked of the server: short enough that pause, duck and flush are
// heard at once, long enough not to underrun on a busy machine.
constexpr uint32_t kTargetLatencyMs = 100;
constexpr uint32_t kRequestMs = 20;

void on_write(pa_stream*, size_t bytes, void* userdata) { static_cast<OutputStream*>(userdata)->write(bytes); }
void on_output_state(pa_stream*, void* userdata) { static_cast<OutputStream*>(userdata)->state_changed(); }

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

    std::unique_ptr<OutputStream> out(new OutputStream());
    out->server_ = device.server();
    out->on_data_ = std::move(on_data);
    out->on_error_ = std::move(on_error);
    out->on_connection_ = std::move(on_connection);
    out->spec_ = spec;
    out->frame_bytes_ = pa_frame_size(&spec);
    Server& server = *out->server_;

    LoopLock lock(server);
    QD_TRY(out->connect(true));
    QD_TRY(wait_stream_ready(server, out->stream_));
    out->running_ = true;
    server.watch(out.get());
    return out;
}

common::Status OutputStream::connect(bool corked) {
    Server& server = *server_;
    pa_channel_map map;
    if (pa_channel_map_init_auto(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT) == nullptr)
        pa_channel_map_init_extend(&map, spec_.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(server.context(), "Quorindel output", &spec_, &map);
    if (stream_ == nullptr) return common::fail(server.last_error());
    pa_stream_set_state_callback(stream_, on_output_state, this);
    pa_stream_set_write_callback(stream_, on_write, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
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
        common::Error error(server.last_error());
        release_stream(stream_);
        return std::unexpected(std::move(error));
    }
    return common::ok();
}

OutputStream::~OutputStream() {
    if (server_ == nullptr) return;
    LoopLock lock(*server_);
    server_->unwatch(this);
    release_stream(stream_);
}

common::Status OutputStream::start() {
    LoopLock lock(*server_);
    QD_TRY(uncork_stream(*server_, stream_));
    started_ = true;
    return common::ok();
}

void OutputStream::write(size_t bytes) {
    while (bytes >= frame_bytes_) {
        void* data = nullptr;
        size_t size = bytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) {
            if (on_error_) on_error_(common::Error(server_->last_error()));
            return;
        }
        size -= size % frame_bytes_;
        if (size == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        on_data_(std::span<float>(static_cast<float*>(data), size / sizeof(float)));
        if (pa_stream_write(stream_, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
            if (on_error_) on_error_(common::Error(server_->last_error()));
            return;
        }
        bytes -= size;
    }
}

void OutputStream::state_changed() {
    const bool failed = stream_lost(stream_);
    if (reviving_) {
        if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
            reviving_ = false;
            lost_ = false;
            running_ = true;
            if (on_connection_) on_connection_(true);
        } else if (failed) {
            reviving_ = false;
            server_->retry_later();
        }
    } else if (running_ && failed) {
        running_ = false;
        lost_ = true;
        if (on_error_) on_error_(common::Error(server_->last_error()));
        if (on_connection_) on_connection_(false);
        server_->retry_later();
    }
    server_->signal();
}

void OutputStream::server_ready() {
    if (!lost_ || reviving_) return;
    release_stream(stream_);
    // Playing again at once when it played before; audio queued meanwhile waits for it.
    if (!connect(!started_)) {
        server_->retry_later();
        return;
    }
    reviving_ = true;
}

}  // namespace audio::device
