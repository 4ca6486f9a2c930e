/*
 * Links the capture callback to the pump thread through one Shared object, which the callback, the
 * pump and the handle each keep alive. The callback hands it the device's samples; the pump
 * drains, converts and sends them. Control takes the same path: the handle stores the gate, its
 * turn and the running flag as atomics, and the pump reads them on its own thread.
 */
#include "audio/mic/mic.h"

#include <fmt/format.h>
#include <pthread.h>

#include <cstdio>
#include <system_error>
#include <thread>

#include "audio/device/device.h"
#include "audio/internal/device/input_stream.h"
#include "audio/internal/mic/pump.h"

namespace audio::mic {

Mic::Mic(std::shared_ptr<Shared> shared, std::unique_ptr<device::InputStream> stream, uint32_t rate)
    : shared_(std::move(shared)), stream_(std::move(stream)), sample_rate_(rate) {}

common::Result<std::unique_ptr<Mic>> Mic::open_with_reference(common::Sender<MicMsg> sender) {
    auto device = device::Device::default_input();
    if (!device) return common::fail("no microphone found", device.error());
    if (!device->has_value()) return common::fail("no microphone found");
    auto config = (*device)->default_config();
    if (!config) return common::fail("default input config", config.error());
    // A queue of two seconds needs a rate.
    if (config->rate == 0) return common::fail("default input config", common::Error("the device reports 0 Hz"));

    auto shared = std::make_shared<Shared>(config->rate);
    const uint16_t channels = config->channels;
    auto on_error = [](const common::Error& error) { std::fprintf(stderr, "mic error: %s\n", error.display().c_str()); };
    auto on_connection = [](bool connected) {
        if (connected) std::fputs("mic restored\n", stderr);
    };
    // The null is only a first value: each case below replaces it or returns.
    common::Result<std::unique_ptr<device::InputStream>> stream = nullptr;
    switch (config->format) {
        case device::SampleFormat::F32:
            stream = device::InputStream::build_f32(
                **device, *config,
                [shared, channels](std::span<const float> data) { capture_f32(*shared, data, channels); },
                on_error, on_connection);
            break;
        case device::SampleFormat::I16:
            stream = device::InputStream::build_i16(
                **device, *config,
                [shared, channels](std::span<const int16_t> data) { capture_i16(*shared, data, channels); },
                on_error, on_connection);
            break;
        default:
            return common::fail(fmt::format("mic format {} not supported", device::format_name(config->format)));
    }
    if (!stream) return common::fail("build input stream", stream.error());
    // The callback may run from here on, before the pump exists; its samples wait in the shared
    // queue.
    if (auto started = (*stream)->start(); !started) return common::fail("start mic", started.error());

    std::unique_ptr<Mic> mic(new Mic(shared, std::move(*stream), config->rate));
    try {
        // The pump, and the sender in it, move into the thread's closure, so both are destroyed
        // when the thread cannot start.
        mic->pump_ = std::thread([pump = Pump(shared, config->rate, std::move(sender))]() mutable {
            pthread_setname_np(pthread_self(), "mic-pump");
            pump.run();
        });
    } catch (const std::system_error& e) {
        // The handle's destructor releases the stream.
        return common::fail(e.what());
    }
    return mic;
}

Mic::~Mic() {
    shared_->running.store(false, std::memory_order_release);
    // The stream goes before the join, so that no callback runs while the pump finishes.
    stream_.reset();
    // The pump sees the flag within one pass.
    if (pump_.joinable()) pump_.join();
}

// The turn is stored first: a pump that reads the gate as opened here also sees this turn or a
// later one. A new turn given while the gate is open makes the pump end the old turn, then start
// the new one.
void Mic::open_gate(uint64_t turn) {
    shared_->gate_turn.store(turn, std::memory_order_release);
    shared_->gate.store(true, std::memory_order_release);
}

void Mic::close_gate() { shared_->gate.store(false, std::memory_order_release); }

}  // namespace audio::mic
