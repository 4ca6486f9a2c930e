/*
 * Converts mono samples between rates: a plain copy when the rates are equal, block means when the
 * source rate is a whole multiple of the target, and linear interpolation otherwise. Each call
 * stands alone and carries nothing over to the next.
 */
#include "audio/internal/resample.h"

#include <algorithm>
#include <cmath>

namespace audio {

std::vector<float> resample(std::span<const float> samples, uint32_t from_rate, uint32_t to_rate) {
    if (samples.empty()) return {};
    if (from_rate == to_rate) return {samples.begin(), samples.end()};
    if (from_rate == 0 || to_rate == 0) return {};
    // 48000 to 16000 averages blocks of three; 44100 to 16000 leaves a remainder and is
    // interpolated.
    if (to_rate < from_rate && from_rate % to_rate == 0) return decimate(samples, from_rate / to_rate);
    return resample_linear(samples, from_rate, to_rate);
}

std::vector<float> resample_linear(std::span<const float> samples, uint32_t from_rate, uint32_t to_rate) {
    if (samples.empty() || from_rate == 0 || to_rate == 0) return {};
    const double ratio = static_cast<double>(from_rate) / static_cast<double>(to_rate);
    const size_t length = samples.size();
    // Rounded down: 100 samples from 44100 to 16000 give floor(100 / 2.75625) = 36.
    const auto count = static_cast<size_t>(std::floor(static_cast<double>(length) / ratio));
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        double p = static_cast<double>(i) * ratio;
        // Both indexes stop at the last sample, so when upsampling the final outputs repeat it
        // instead of reading past the end.
        size_t j = std::min(static_cast<size_t>(std::floor(p)), length - 1);
        size_t k = std::min(j + 1, length - 1);
        auto f = static_cast<float>(p - static_cast<double>(j));
        out[i] = (1.0f - f) * samples[j] + f * samples[k];
    }
    return out;
}

std::vector<float> decimate(std::span<const float> samples, uint32_t factor) {
    if (factor <= 1) return {samples.begin(), samples.end()};
    std::vector<float> out;
    out.reserve((samples.size() + factor - 1) / factor);
    for (size_t start = 0; start < samples.size(); start += factor) {
        size_t end = std::min(start + factor, samples.size());
        float sum = 0.0f;
        for (size_t i = start; i < end; ++i) sum += samples[i];
        // A short last block is divided by its own length, so its level does not drop.
        out.push_back(sum / static_cast<float>(end - start));
    }
    return out;
}

}  // namespace audio
