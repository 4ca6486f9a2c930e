/*
 * Shapes finished speech samples and generates breath noise with four independent routines that
 * share no state. Pitch shift and breath return new buffers, while the contour and the reflections
 * rewrite the caller's span and keep its length. Filter memory and noise state are local, so each
 * call starts from silence and its own seed.
 */
#include "tts/internal/expressive/signal.h"

#include <algorithm>
#include <cmath>

#include "common/unicode.h"

namespace tts::expressive {

std::vector<float> apply_pitch_shift(std::span<const float> samples, float factor) {
    const size_t n = samples.size();
    // A factor that is not a positive number has no resampled length.
    if (n < 4 || std::fabs(factor - 1.0f) < 0.005f || !(factor > 0.0f) || std::isinf(factor))
        return {samples.begin(), samples.end()};
    const double f = factor;
    const size_t length = std::max<size_t>(1, static_cast<size_t>(std::round(static_cast<double>(n) / f)));
    std::vector<float> out(length);
    for (size_t i = 0; i < length; ++i) {
        const double p = static_cast<double>(i) * f;
        const size_t k = std::min(static_cast<size_t>(std::floor(p)), n - 1);
        // Stretching can land past the last sample: 10 samples at factor 0.8 give 13, and the last
        // reads position 9.6, so both neighbours clamp to index 9.
        const size_t k2 = std::min(k + 1, n - 1);
        const float t = static_cast<float>(p - static_cast<double>(k));
        out[i] = (1.0f - t) * samples[k] + t * samples[k2];
    }
    return out;
}

void apply_prosody_contour(std::span<float> samples, std::uint32_t sample_rate, std::string_view text) {
    const size_t n = samples.size();
    const size_t m = std::min<size_t>(sample_rate / 5, n / 3);
    if (m < 64) return;
    const std::string_view trimmed = common::trim_unicode_whitespace(text);
    const char last = trimmed.empty() ? '\0' : trimmed.back();
    const float d = last == '?' ? 1.08f - 1.0f : last == '!' ? 1.05f - 1.0f : 0.92f - 1.0f;
    // The ramp starts at gain 1, so there is no step where the contour begins; empty text takes
    // the falling case.
    for (size_t k = 0; k < m; ++k)
        samples[n - m + k] *= 1.0f + (static_cast<float>(k) / static_cast<float>(m)) * d;
}

void apply_room_reflections(std::span<float> samples, std::uint32_t sample_rate, float mix) {
    const float rate = static_cast<float>(sample_rate);
    const size_t d1 = static_cast<size_t>(rate * 0.013f);
    const size_t d2 = static_cast<size_t>(rate * 0.021f);
    const size_t d3 = static_cast<size_t>(rate * 0.034f);
    // Must run forwards, since each output feeds later ones. With `mix` from 0 to 1 the weights
    // sum to at most 1 (0.95 * mix + 1 - mix), so the feedback cannot build up.
    for (size_t i = 0; i < samples.size(); ++i) {
        float e = 0.0f;
        if (i >= d1) e += 0.45f * samples[i - d1];
        if (i >= d2) e += 0.30f * samples[i - d2];
        if (i >= d3) e += 0.20f * samples[i - d3];
        samples[i] = e * mix + samples[i] * (1.0f - mix);
    }
}

std::vector<float> synthesize_breath(std::uint32_t sample_rate, std::uint32_t duration_ms, std::uint64_t seed,
                                     float level_db) {
    const size_t count =
        static_cast<size_t>(std::floor(static_cast<double>(duration_ms) / 1000.0 * static_cast<double>(sample_rate)));
    if (count == 0) return {};
    const float gain = std::pow(10.0f, level_db / 20.0f);

    // Band-pass biquad, constant 0 dB peak gain, centre 2200 Hz, Q 2.75.
    const float w0 = 13823.008f / static_cast<float>(sample_rate);
    const float alpha = std::sin(w0) / (2.0f * 2.75f);
    const float c = 1.0f + alpha;
    const float b0 = alpha / c;
    // The middle feed-forward coefficient of this band-pass is zero, which is why `x1` is missing
    // from the sum below.
    const float b2 = -alpha / c;
    const float a1 = -2.0f * std::cos(w0) / c;
    const float a2 = (1.0f - alpha) / c;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    std::uint64_t state = seed + 0x853c49e6748fea9bULL;
    constexpr float kPi = 3.14159265358979323846f;
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        // Unsigned wrap-around is the generator's modulus; the low 32 bits of the mixed state then
        // map to noise between -1 and 1.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto u = static_cast<std::uint32_t>((state >> 27) ^ (state >> 45));
        const float x = static_cast<float>(static_cast<double>(u) * 0x1p-32 * 2.0 - 1.0);

        const float y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;

        const float t = static_cast<float>(i) / static_cast<float>(count);
        const float phase = t < 0.65f ? t / 0.65f : (1.0f - t) / 0.35f;
        // Squared below, this gives 0 at the start, 0.5 at t = 0.325, 1 at 0.65 and 0.5 again at
        // 0.825, so the noise has no abrupt edges.
        const float env = std::sin(phase * kPi / 2.0f);
        out[i] = env * env * y * gain;
    }
    return out;
}

}  // namespace tts::expressive
