// The microphone's capture callbacks and its pump, driven pass by pass.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "audio/internal/mic/pump.h"
#include "audio/internal/resample.h"
#include "audio/mic/shared.h"

namespace mic_pump_test {

using audio::mic::MicMsg;
using audio::mic::Pump;
using audio::mic::Shared;

// Empties the queue, so a second call returns only what was captured in between.
std::vector<float> drain_capture(Shared& shared) {
    std::vector<float> out;
    while (auto s = shared.capture.try_pop()) out.push_back(*s);
    return out;
}

TEST(MicCapture, MixesEveryFrameToMono) {
    Shared shared(48000);
    // Seven values make three whole stereo frames and a fourth that holds only the 1000.
    const int16_t stereo[] = {16384, -16384, 32767, 32767, -32768, -32768, 1000};
    audio::mic::capture_i16(shared, stereo, 2);
    auto mono = drain_capture(shared);
    ASSERT_EQ(mono.size(), 4u);
    EXPECT_EQ(mono[0], 0.0f);
    EXPECT_NEAR(mono[1], 0.99997f, 1e-5f);
    EXPECT_EQ(mono[2], -1.0f);
    // A short last frame is still divided by the full channel count.
    EXPECT_FLOAT_EQ(mono[3], 1000.0f / 32768.0f / 2.0f);

    const float three[] = {0.3f, 0.6f, 0.9f, -0.3f};
    audio::mic::capture_f32(shared, three, 3);
    mono = drain_capture(shared);
    ASSERT_EQ(mono.size(), 2u);
    // 0.3 + 0.6 + 0.9 is 1.8, and a third of that is 0.6. The lone -0.3 is also divided by three.
    EXPECT_FLOAT_EQ(mono[0], 0.6f);
    EXPECT_FLOAT_EQ(mono[1], -0.1f);
}

TEST(MicCapture, AFullQueueLosesItsOldestSamples) {
    Shared shared(2);  // room for four samples
    const float samples[] = {1, 2, 3, 4, 5, 6};
    audio::mic::capture_f32(shared, samples, 1);
    // With four places, 5 pushes out 1 and 6 pushes out 2.
    EXPECT_EQ(drain_capture(shared), (std::vector<float>{3, 4, 5, 6}));
}

// Puts a pump between a capture queue the test fills and a channel the test reads. Tests set the
// gate and call pass() themselves, so they decide exactly what has been captured when the pump
// looks.
struct Rig {
    explicit Rig(uint32_t rate) : shared(std::make_shared<Shared>(rate)) {
        auto [tx, rx] = common::make_channel<MicMsg>();
        receiver = rx;
        pump.emplace(shared, rate, tx);
    }
    void capture(const std::vector<float>& samples) { audio::mic::capture_f32(*shared, samples, 1); }
    void open_gate(uint64_t turn) {
        // Same order as the fields of Shared require: the turn is in place before the gate shows
        // as open.
        shared->gate_turn.store(turn);
        shared->gate.store(true);
    }
    void close_gate() { shared->gate.store(false); }
    std::vector<MicMsg> sent() {
        std::vector<MicMsg> out;
        while (auto m = receiver.try_recv()) out.push_back(std::move(*m));
        return out;
    }

    std::shared_ptr<Shared> shared;
    common::Receiver<MicMsg> receiver{nullptr};
    // Optional because the pump needs the sender, which exists only once the constructor body has
    // made the channel.
    std::optional<Pump> pump;
};

// Counts up by one, so a sample's value shows its position in the stream: ramp(10, 3000) is 3000
// to 3009.
std::vector<float> ramp(size_t n, float from = 0.0f) {
    std::vector<float> out(n);
    std::iota(out.begin(), out.end(), from);
    return out;
}

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MicPump, At48000HzEachOutputSampleIsTheMeanOfAWholeBlockOfThree) {
    Rig rig(48000);
    rig.open_gate(1);
    EXPECT_TRUE(rig.pump->pass());
    // The opening pass sends an audio message even with an empty pre-roll, unlike the later passes
    // that have nothing to forward.
    EXPECT_EQ(rig.sent(), (std::vector<MicMsg>{MicMsg::start(1), MicMsg::audio({}, 1)}));

    rig.capture(ramp(100));
    EXPECT_TRUE(rig.pump->pass());
    auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 1u);
    // 100 samples hold 33 whole blocks. The first is the mean of 0, 1 and 2, which is 1; the last
    // is the mean of 96, 97 and 98, which is 97. Sample 99 is left over.
    ASSERT_EQ(sent[0].samples.size(), 33u);
    EXPECT_EQ(sent[0].samples[0], 1.0f);
    EXPECT_EQ(sent[0].samples[32], 97.0f);

    // The 100th sample waited for two more.
    rig.capture({100, 101});
    rig.pump->pass();
    // The mean of the leftover 99 and the new 100 and 101.
    EXPECT_EQ(rig.sent(), (std::vector<MicMsg>{MicMsg::audio({100.0f}, 1)}));
    // Nothing captured: no Audio at all while forwarding.
    rig.pump->pass();
    EXPECT_TRUE(rig.sent().empty());
}

TEST(MicPump, At44100HzEachPassIsInterpolatedOnItsOwn) {
    Rig rig(44100);
    rig.open_gate(3);
    rig.pump->pass();
    // Discards the start and the empty first audio message, so that each round below sees one
    // message.
    rig.sent();
    for (int pass = 0; pass < 2; ++pass) {
        auto piece = ramp(100, 100.0f * pass);
        rig.capture(piece);
        rig.pump->pass();
        auto sent = rig.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].samples.size(), 36u);
        // Equal to a fresh conversion of this piece alone, which shows that no fraction or sample
        // is carried over from the pass before, as one is at 48000 Hz.
        EXPECT_EQ(sent[0].samples, audio::resample_linear(piece, 44100, 16000));
    }
}

TEST(MicPump, ATurnOpensWithUpTo150MsOfPreRoll) {
    Rig rig(16000);
    // Closed: only the newest 2400 samples are kept.
    rig.capture(ramp(1000));
    EXPECT_TRUE(rig.pump->pass());
    rig.capture(ramp(2000, 1000));
    EXPECT_TRUE(rig.pump->pass());
    EXPECT_TRUE(rig.sent().empty());

    rig.open_gate(5);
    rig.capture(ramp(10, 3000));
    EXPECT_TRUE(rig.pump->pass());
    auto sent = rig.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], MicMsg::start(5));
    // Samples 0 to 2999 came in while the gate was closed, and 150 ms at 16000 Hz is 2400 samples,
    // so 600 to 2999 remain. The ten captured before the opening pass follow without a gap.
    EXPECT_EQ(sent[1], MicMsg::audio(concat(ramp(2400, 600), ramp(10, 3000)), 5));

    // Closing sends what came last and the End, and asks for no sleep.
    rig.capture(ramp(4, 3010));
    rig.close_gate();
    EXPECT_FALSE(rig.pump->pass());
    EXPECT_EQ(rig.sent(), (std::vector<MicMsg>{MicMsg::audio(ramp(4, 3010), 5), MicMsg::end(5)}));

    // Right after a turn the pre-roll holds only what came since.
    rig.capture(ramp(7, 9000));
    // This pass runs with the gate closed and moves the seven samples into the pre-roll. Anything
    // left from turn 5 would show up ahead of 9000 below.
    rig.pump->pass();
    rig.open_gate(6);
    rig.pump->pass();
    EXPECT_EQ(rig.sent(), (std::vector<MicMsg>{MicMsg::start(6), MicMsg::audio(ramp(7, 9000), 6)}));
}

TEST(MicPump, ANewTurnWhileOpenEndsTheOldOneFirst) {
    Rig rig(16000);
    rig.open_gate(1);
    rig.pump->pass();
    rig.sent();

    rig.capture({0.5f});
    rig.open_gate(2);
    EXPECT_FALSE(rig.pump->pass());
    // What was captured before the pump noticed the new turn goes to the old one. The pass stops
    // after the End, and turn 2 starts in the next pass.
    EXPECT_EQ(rig.sent(), (std::vector<MicMsg>{MicMsg::audio({0.5f}, 1), MicMsg::end(1)}));
    rig.capture({0.25f});
    rig.pump->pass();
    EXPECT_EQ(rig.sent(), (std::vector<MicMsg>{MicMsg::start(2), MicMsg::audio({0.25f}, 2)}));
}

TEST(MicPump, AGateOpenedAndClosedBetweenPassesIsNotSeen) {
    Rig rig(16000);
    rig.open_gate(1);
    rig.close_gate();
    // The gate is only looked at during a pass, so an opening that fits between two passes leaves
    // neither a start nor an end.
    rig.pump->pass();
    EXPECT_TRUE(rig.sent().empty());
}

TEST(MicPump, KeepsGoingWhenTheReceiverIsGone) {
    Rig rig(16000);
    rig.receiver = common::Receiver<MicMsg>(nullptr);
    rig.open_gate(1);
    rig.capture({1, 2, 3});
    // The return values are the same as with a reader present: true while forwarding, false for
    // the pass that closes the turn.
    EXPECT_TRUE(rig.pump->pass());
    rig.close_gate();
    EXPECT_FALSE(rig.pump->pass());
}

}  // namespace mic_pump_test
