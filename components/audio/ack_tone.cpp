/*
 * Synthesises a 70 ms tone that steps from 660 Hz to 990 Hz halfway, scaled to a peak of 0.18.
 */
#include "audio/internal/ack_tone.h"

#include <algorithm>
#include <cmath>

namespace audio {

std::vector<float> ack_tone_samples(uint32_t rate) {
    const auto r = static_cast<float>(rate);
    // At 48000 samples per second this is 3360; a rate of 0 gives an empty vector.
    const auto n = static_cast<size_t>(std::floor(0.07f * r));
    const size_t half = n / 2;
    const float low = 2.0f * static_cast<float>(M_PI) * 660.0f;
    const float high = 2.0f * static_cast<float>(M_PI) * 990.0f;
    const float edge = 0.005f * r;
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) {
        float t = static_cast<float>(i) / r;
        // Both halves use the same running index: the phase jumps at the switch.
        float omega = i < half ? low : high;
        // Fades linearly over 5 ms at both ends to soften clicks; at 48000 that is 240 samples.
        float envelope = std::min(static_cast<float>(std::min(i, n - i)) / edge, 1.0f);
        out[i] = std::sin(omega * t) * 0.18f * envelope;
    }
    return out;
}

}  // namespace audio
