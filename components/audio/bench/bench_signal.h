// What the audio benchmarks feed through: a speech-like level of sine.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace audio::bench {

inline constexpr uint32_t kRate = 48000;
inline constexpr uint16_t kChannels = 2;

inline std::vector<float> speech(size_t n) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    return out;
}

}  // namespace audio::bench
