// What the microphone's handle, its input callback and its "mic-pump"
// thread share, and the input callbacks themselves. Every field is an atomic
// or a bounded lock-free queue; the callbacks never lock or allocate.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "audio/bounded_queue.h"

namespace audio::mic {

struct Shared {
    // Two seconds of mono samples at `rate`.
    explicit Shared(uint32_t rate) : capture(2 * static_cast<size_t>(rate)) {}

    // Mono samples at the device rate; a full queue loses its oldest sample.
    BoundedQueue<float> capture;
    // Stored before the gate opens, so the pump never sees a stale turn.
    std::atomic<uint64_t> gate_turn{0};
    std::atomic<bool> gate{false};
    std::atomic<bool> running{true};
};

// Input callbacks: every frame of `channels` interleaved samples becomes one
// mono sample, the frame's sum over `channels` (also for a short last
// frame). 16-bit samples count as sample / 32768.
void capture_f32(Shared& shared, std::span<const float> interleaved, uint16_t channels);
void capture_i16(Shared& shared, std::span<const int16_t> interleaved, uint16_t channels);

}  // namespace audio::mic
