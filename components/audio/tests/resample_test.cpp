/*
 * Checks the audio helpers by comparing their output with values worked out by hand or by a second
 * formula. The resampling tests use short inputs whose means and in-between values are easy to
 * follow. The tone test recomputes samples with expected_tone, then checks that a detached mixer
 * yields the same tone as a direct call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/internal/ack_tone.h"
#include "audio/internal/resample.h"
#include "audio/mixer.h"

namespace resample_test {

TEST(Resample, ChoosesBlockMeansOrInterpolation) {
    const std::vector<float> four = {0.0f, 0.3f, 0.6f, 0.9f};
    // Equal rates copy, nothing gives nothing, a rate of 0 gives nothing.
    EXPECT_EQ(audio::resample(four, 48000, 48000), four);
    EXPECT_TRUE(audio::resample({}, 24000, 48000).empty());
    EXPECT_TRUE(audio::resample(four, 0, 48000).empty());
    EXPECT_TRUE(audio::resample(four, 48000, 0).empty());

    // 48000 -> 16000: means of three, the short last block on its own.
    auto down = audio::resample(four, 48000, 16000);
    ASSERT_EQ(down.size(), 2u);
    // The first block is (0 + 0.3 + 0.6) / 3 = 0.3; the fourth sample stands alone and keeps its
    // value 0.9.
    EXPECT_FLOAT_EQ(down[0], 0.3f);
    EXPECT_FLOAT_EQ(down[1], 0.9f);

    // 24000 -> 48000: twice the samples, ending on the final input twice.
    auto up = audio::resample(four, 24000, 48000);
    ASSERT_EQ(up.size(), 8u);
    EXPECT_FLOAT_EQ(up[1], 0.15f);
    EXPECT_FLOAT_EQ(up[6], 0.9f);
    EXPECT_FLOAT_EQ(up[7], 0.9f);

    // 44100 -> 16000 does not divide: interpolated, floor(length / ratio) samples.
    std::vector<float> second(44100);
    // On a ramp each value equals its index, so an output sample shows the input position it was
    // read from.
    for (size_t i = 0; i < second.size(); ++i) second[i] = static_cast<float>(i);
    auto odd = audio::resample(second, 44100, 16000);
    ASSERT_EQ(odd.size(), 16000u);
    EXPECT_NEAR(odd[1], 44100.0 / 16000.0, 1e-3);
    // The tolerance is wider here because floats near 44097 are about 0.004 apart.
    EXPECT_NEAR(odd[15999], 15999 * 44100.0 / 16000.0, 0.05);
}

TEST(Resample, DecimateAndLinearStandAlone) {
    EXPECT_EQ(audio::decimate(std::vector<float>{1, 3, 5, 7, 9}, 2), (std::vector<float>{2, 6, 9}));
    // The read position moves by 1/3 per output sample; past the last input it holds that input's
    // value.
    EXPECT_EQ(audio::resample_linear(std::vector<float>{0, 1}, 16000, 48000),
              (std::vector<float>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f}));
}

double expected_tone(size_t i, size_t n, float r) {
    float omega = i < n / 2 ? 4146.9023f : 6220.3535f;
    // The ramp lasts 0.005 * r samples, 240 at 48000, so the last sample still has 1/240 of full
    // level while sample 0 is exactly 0.
    float envelope = std::min(static_cast<float>(std::min(i, n - i)) / (0.005f * r), 1.0f);
    return std::sin(omega * (static_cast<float>(i) / r)) * 0.18f * envelope;
}

TEST(AckTone, LengthSwitchAndEdges) {
    struct Case {
        uint32_t rate;
        size_t length;
        size_t switch_at;
        size_t edge;
    };
    // At 44100 the halves round down: 3087 / 2 gives 1543 and a ramp of 220.5 samples gives 220.
    for (Case c : {Case{48000, 3360, 1680, 240}, Case{44100, 3087, 1543, 220}}) {
        auto tone = audio::ack_tone_samples(c.rate);
        ASSERT_EQ(tone.size(), c.length) << c.rate;
        const auto r = static_cast<float>(c.rate);
        for (size_t i : {size_t{1}, c.edge / 2, c.switch_at - 1, c.switch_at, c.switch_at + 1, c.length - 1})
            EXPECT_NEAR(tone[i], expected_tone(i, c.length, r), 2e-5) << c.rate << " sample " << i;
        EXPECT_EQ(tone[0], 0.0f);
        float peak_edge = 0.0f, peak = 0.0f;
        for (size_t i = 0; i < tone.size(); ++i) {
            if (i < c.edge / 4) peak_edge = std::max(peak_edge, std::fabs(tone[i]));
            peak = std::max(peak, std::fabs(tone[i]));
        }
        // Within the first quarter of the ramp the envelope stays below 1/4, whatever the sine
        // does.
        EXPECT_LE(peak_edge, 0.18f / 4 + 1e-6f);
        EXPECT_NEAR(peak, 0.18f, 0.002f);
    }
    auto [mixer, state] = audio::Mixer::detached(44100, 2);
    EXPECT_EQ(mixer->ack_tone(), audio::ack_tone_samples(44100));
}

}  // namespace resample_test
