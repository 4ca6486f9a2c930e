/*
 * Mixes interleaved device samples down to mono and pushes them into the bounded queue that the
 * pump drains. Both entry points share one template and differ only in how a sample is scaled to
 * float.
 */
#include "audio/mic/shared.h"

namespace audio::mic {

namespace {

// The pump is the only other reader, so after one pop there is room.
void push_overwriting(BoundedQueue<float>& queue, float sample) {
    if (queue.try_push(sample)) return;
    queue.try_pop();
    queue.try_push(sample);
}

template <class Sample, class Scale>
void capture(Shared& shared, std::span<const Sample> interleaved, uint16_t channels, Scale scale) {
    // The frame loop steps by the channel count, so zero would never end it.
    if (channels == 0) return;
    for (size_t i = 0; i < interleaved.size(); i += channels) {
        float sum = 0.0f;
        for (size_t c = i; c < i + channels && c < interleaved.size(); ++c) sum += scale(interleaved[c]);
        push_overwriting(shared.capture, sum / static_cast<float>(channels));
    }
}

}  // namespace

void capture_f32(Shared& shared, std::span<const float> interleaved, uint16_t channels) {
    capture(shared, interleaved, channels, [](float s) { return s; });
}

void capture_i16(Shared& shared, std::span<const int16_t> interleaved, uint16_t channels) {
    // -32768 becomes exactly -1.0, while 32767 stays just below 1.0.
    capture(shared, interleaved, channels, [](int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); });
}

}  // namespace audio::mic
