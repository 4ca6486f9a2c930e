// Mono sample-rate conversion for playback and capture. Each call converts
// its input on its own: nothing is carried between calls.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace audio {

// Block means when the target rate divides the source rate, else linear
// interpolation. A rate of 0 gives no samples.
std::vector<float> resample(std::span<const float> samples, uint32_t from_rate, uint32_t to_rate);

// floor(length / (from / to)) samples, each interpolated between its two
// nearest inputs.
std::vector<float> resample_linear(std::span<const float> samples, uint32_t from_rate, uint32_t to_rate);

// ceil(length / factor) samples, each the mean of `factor` inputs; a shorter
// last block is averaged over its own length.
std::vector<float> decimate(std::span<const float> samples, uint32_t factor);

}  // namespace audio
