// The mixer driven through its render callback by hand, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/internal/shared.h"
#include "audio/mixer.h"

namespace audio {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in AudioEvent's own
// namespace; a failed comparison then prints events like Finished(0,3). The names are picked by
// the value of e.kind, so the array must keep the order of AudioEvent::Kind and gain an entry with
// each new kind, or the lookup reads past its end.
void PrintTo(const AudioEvent& e, std::ostream* os) {
    const char* kind[] = {"Started", "Finished", "Stalled", "OutputLost", "OutputRestored"};
    *os << kind[static_cast<int>(e.kind)] << "(" << int(e.lane) << "," << e.seq << ")";
}
}  // namespace audio

namespace mixer_test {

using audio::AudioEvent;
using audio::Mixer;
using audio::RenderState;

constexpr uint32_t kRate = 48000;

// A mixer without a device. The test holds both halves that detached() returns and plays the
// device's part itself, so no frame passes unless render() is called, and results are exact to the
// frame.
struct Rig {
    Rig(uint16_t channels = 2) {
        auto [m, s] = Mixer::detached(kRate, channels);
        mixer = std::move(m);
        state = std::move(s);
    }
    // Renders `frames` frames and returns the first channel of each.
    std::vector<float> render(size_t frames) {
        // Samples are interleaved: 10 frames of 2 channels need 20 floats, and stepping by the
        // channel count then picks indexes 0, 2, up to 18.
        std::vector<float> buffer(frames * mixer->channels());
        Mixer::render(*state, buffer);
        std::vector<float> out;
        for (size_t i = 0; i < buffer.size(); i += mixer->channels()) out.push_back(buffer[i]);
        return out;
    }
    // Reading takes the events out of the mixer, so each call returns just what was reported since
    // the last one. Some tests call it merely to discard.
    std::vector<AudioEvent> events() {
        std::vector<AudioEvent> out;
        mixer->events(out);
        return out;
    }
    // A failed play is recorded as a test failure and returns 0, which no clip can have, as
    // numbering starts at 1. Tests that expect play to fail must call the mixer directly.
    uint64_t play(uint8_t lane, std::vector<float> samples, uint32_t rate = kRate) {
        auto seq = mixer->play(lane, 0, false, samples, rate);
        EXPECT_TRUE(seq) << seq.error().display();
        return seq.value_or(0);
    }
    std::shared_ptr<Mixer> mixer;
    std::unique_ptr<RenderState> state;
};

std::vector<float> constant(size_t n, float value) { return std::vector<float>(n, value); }

// Frames rendered one at a time until the lane's clip finishes.
size_t frames_to_finish(Rig& rig, uint64_t seq, size_t limit) {
    // Counting starts at 1, so the 0 returned after the limit can't be mistaken for a finishing
    // frame.
    for (size_t frame = 1; frame <= limit; ++frame) {
        rig.render(1);
        // The expected event borrows the lane of the one at hand, so only the kind and the
        // sequence number decide the match.
        for (const auto& e : rig.events())
            if (e == AudioEvent::finished(e.lane, seq)) return frame;
    }
    return 0;
}

// A clip without samples still counts as queued and still needs a callback to report its two
// events; play alone doesn't complete it.
TEST(Mixer, EmptyClipStartsAndFinishesInTheSameSilentFrame) {
    Rig rig;
    uint64_t seq = rig.play(0, {});
    EXPECT_EQ(rig.mixer->queued(0), 1u);
    auto out = rig.render(1);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::started(0, seq), AudioEvent::finished(0, seq)}));
    EXPECT_EQ(rig.mixer->queued(0), 0u);
}

TEST(Mixer, SpeedShortensSpeechLanesButNotTheCueLane) {
    struct Case {
        uint8_t lane;
        size_t frames;
    };
    // 48000 frames read at 1.5 last 48000 / 1.5 = 32000 frames. Lane 2 ignores the speed and keeps
    // all 48000.
    for (Case c : {Case{0, 32000}, Case{1, 32000}, Case{2, 48000}}) {
        Rig rig;
        ASSERT_TRUE(rig.mixer->set_playback_speed(1.5f));
        // A refused speed keeps the one before.
        EXPECT_FALSE(rig.mixer->set_playback_speed(1.51f));
        uint64_t seq = rig.play(c.lane, constant(48000, 0.1f));
        // Stopping one frame short pins the end from both sides: at 31999 frames the clip must
        // still be running, and the very next frame must finish it.
        rig.render(c.frames - 1);
        for (const auto& e : rig.events()) EXPECT_NE(e.kind, AudioEvent::Kind::Finished) << "lane " << int(c.lane);
        rig.render(1);
        auto events = rig.events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), AudioEvent::finished(c.lane, seq)) << "lane " << int(c.lane);
    }
}

TEST(Mixer, SpeedOutsideItsRangeIsRefused) {
    Rig rig;
    for (float ok : {0.9f, 1.0f, 1.5f}) EXPECT_TRUE(rig.mixer->set_playback_speed(ok)) << ok;
    // NaN compares false with everything, so a range check that only asks whether the speed is too
    // low or too high would let it pass.
    for (float bad : {0.89f, 1.51f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        auto result = rig.mixer->set_playback_speed(bad);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().display(), "Speed must be between 0.9 and 1.5");
    }
}

TEST(Mixer, PlayResamplesToTheOutputRate) {
    Rig rig;
    // 100 ms at 24000 Hz lasts 4800 frames at 48000 Hz.
    uint64_t seq = rig.play(1, constant(2400, 0.1f), 24000);
    // Played without resampling, the 2400 samples would be over at frame 2400; the limit of 10000
    // leaves room to see a wrong length either way.
    EXPECT_EQ(frames_to_finish(rig, seq, 10000), 4800u);
}

TEST(Mixer, MasterGainIsClampedAndTheMixToo) {
    struct Case {
        float master;
        float sample;
        float heard;
    };
    // A master of 3.0 is held to 2.0, so 0.25 is heard as 0.5, and -1.0 is held to 0. In the third
    // case the gain is within range but 2.0 * 0.8 = 1.6 is not, so the mix itself is cut to 1.0.
    // NaN leaves the sample as a gain of 1 would.
    for (Case c : {Case{3.0f, 0.25f, 0.5f}, Case{-1.0f, 0.25f, 0.0f}, Case{2.0f, 0.8f, 1.0f},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0.25f, 0.25f}}) {
        Rig rig;
        rig.mixer->set_master(c.master);
        rig.play(2, constant(10, c.sample));
        EXPECT_FLOAT_EQ(rig.render(1)[0], c.heard) << "master " << c.master;
    }
}

TEST(Mixer, LanesAreSummedAndReportedInLaneOrder) {
    Rig rig(1);
    uint64_t a = rig.play(1, constant(2, 0.25f));
    uint64_t b = rig.play(0, constant(1, 0.125f));
    uint64_t c = rig.play(2, constant(3, 0.5f));
    // The second clip on lane 0 waits for the first, while the other lanes play at the same time.
    // Frame 0 is 0.25 + 0.125 + 0.5 = 0.875, frame 1 is 0.25 - 0.5 + 0.5 = 0.25, and frame 2 has
    // only lane 2 left.
    uint64_t d = rig.play(0, constant(1, -0.5f));
    // One counter serves all lanes, so numbers follow the order of the play calls even across
    // lanes.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    auto out = rig.render(3);
    EXPECT_FLOAT_EQ(out[0], 0.875f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);  // d starts the frame after b finished
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    // Events are ordered by frame first and by lane within a frame: five from frame 0, one-frame d
    // and the end of a from frame 1, then the end of c.
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{
                                AudioEvent::started(0, b), AudioEvent::finished(0, b), AudioEvent::started(1, a),
                                AudioEvent::started(2, c), AudioEvent::started(0, d), AudioEvent::finished(0, d),
                                AudioEvent::finished(1, a), AudioEvent::finished(2, c)}));
}

TEST(Mixer, EveryChannelOfAFrameCarriesTheMixIncludingAShortLastFrame) {
    Rig rig(2);
    rig.play(2, constant(4, 0.5f));
    // The fill value lies outside the mix's range, so a sample that render left untouched would
    // show. Rig::render can't be used here because it always asks for whole frames.
    std::vector<float> buffer(5, -9.0f);  // two frames and a half
    Mixer::render(*rig.state, buffer);
    EXPECT_EQ(buffer, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}));
    // Only Started: the clip has four frames and the buffer reaches no further than the third.
    EXPECT_EQ(rig.events().size(), 1u);
}

TEST(Mixer, DuckFadesOnlyNarrationAndTurnsBackWithoutAJump) {
    Rig rig(1);
    rig.play(0, constant(4000, 0.5f));
    rig.play(1, constant(4000, 0.25f));
    rig.mixer->duck(7);
    auto down = rig.render(10);
    // The fade takes 480 frames, 10 ms at 48000 Hz, and its first step already applies to the
    // first frame: narration is at 479/480 of 0.5 while the answer stays at 0.25.
    EXPECT_FLOAT_EQ(down[0], 0.5f * (1.0f - 1.0f / 480.0f) + 0.25f);
    rig.mixer->unduck();
    auto up = rig.render(10);
    std::vector<float> all = down;
    all.insert(all.end(), up.begin(), up.end());
    EXPECT_GT(up[0], down.back());  // turns at once
    // One step changes the gain by 1/480, which moves a 0.5 signal by 0.5 / 480 at most; 1e-6
    // allows for rounding. Joining both renders first puts the turning point under the same check.
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LE(std::fabs(all[i] - all[i - 1]), 0.5f / 480.0f + 1e-6f) << i;

    // Fully ducked after 480 frames: only the answer lane is heard.
    rig.mixer->duck(8);
    // About 520 of the clip's 4000 frames have been used by now, so the narration's silence comes
    // from the duck and not from the clip running out.
    auto ducked = rig.render(500);
    EXPECT_FLOAT_EQ(ducked.back(), 0.25f);
}

TEST(Mixer, PausedLaneIsSilentReportsNothingAndResumesAtTheSameSample) {
    Rig rig(1);
    std::vector<float> ramp(1000);
    // Each sample's value tells its index, so the output shows exactly where the lane stopped and
    // resumed.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) * 1e-4f;
    // With the lane expected, an empty callback would report Stalled. This makes the silence of
    // the event list during the pause a real check.
    rig.mixer->set_expecting(0, true);
    uint64_t seq = rig.play(0, ramp);
    auto before = rig.render(100);
    EXPECT_FLOAT_EQ(before.back(), ramp[99]);
    rig.events();

    rig.mixer->pause_narration(true);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.render(50), constant(50, 0.0f));
        EXPECT_TRUE(rig.events().empty());
    }
    rig.mixer->pause_narration(false);
    // Exactly the 900 samples that the first 100 frames left over, so a single lost or repeated
    // sample would shift both ends.
    auto after = rig.render(900);
    EXPECT_FLOAT_EQ(after.front(), ramp[100]);
    EXPECT_FLOAT_EQ(after.back(), ramp[999]);
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::finished(0, seq)}));

    // The answer lane pauses the same way, on its own.
    uint64_t answer = rig.play(1, constant(10, 0.5f));
    rig.mixer->pause_answer(true);
    EXPECT_EQ(rig.render(20), constant(20, 0.0f));
    rig.mixer->pause_answer(false);
    EXPECT_EQ(rig.render(10), constant(10, 0.5f));
    // Lane 0 is still expected and now empty, so each of the two callbacks adds one Stalled(0).
    // The second stands after lane 1's events, since stalls are reported after the clip events of
    // their callback.
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::stalled(0), AudioEvent::started(1, answer), AudioEvent::finished(1, answer),
                                                     AudioEvent::stalled(0)}));
}

TEST(Mixer, ExpectedLaneReportsStalledOnEveryDryCallback) {
    Rig rig;
    rig.render(10);
    EXPECT_TRUE(rig.events().empty());  // nothing expected
    rig.mixer->set_expecting(0, true);
    // Each callback asks for 10 frames but reports a single Stalled, so the count follows
    // callbacks and not frames.
    for (int i = 0; i < 3; ++i) {
        rig.render(10);
        EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::stalled(0)}));
    }
    uint64_t seq = rig.play(0, constant(100, 0.1f));
    rig.render(10);
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::started(0, seq)}));
    // Switched off before the 90 remaining frames run out, so the long render ends in Finished
    // with no Stalled.
    rig.mixer->set_expecting(0, false);
    rig.render(200);
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::finished(0, seq)}));
}

TEST(Mixer, FlushDropsTheLaneAtTheNextCallback) {
    Rig rig(1);
    uint64_t first = rig.play(1, constant(1000, 0.5f));
    rig.play(1, constant(1000, 0.5f));
    rig.play(0, constant(1000, 0.25f));
    rig.render(10);
    rig.events();

    rig.mixer->flush(1);
    EXPECT_EQ(rig.mixer->queued(1), 0u);  // at once, before the callback ran
    EXPECT_EQ(rig.mixer->queued(0), 1u);
    auto out = rig.render(10);
    EXPECT_EQ(out, constant(10, 0.25f));  // the other lane plays on
    EXPECT_TRUE(rig.events().empty());    // flushed clips report nothing
    rig.mixer->wait_for_flush(1);         // already carried out

    uint64_t next = rig.play(1, constant(5, 0.5f));
    // A flush doesn't restart the numbering, so events of old and new clips can't be confused.
    EXPECT_GT(next, first);
    rig.render(10);
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::started(1, next), AudioEvent::finished(1, next)}));
    EXPECT_EQ(rig.mixer->queued(1), 0u);
}

TEST(Mixer, ClipQueuedBeforeThePendingFlushRanIsDroppedAndUncounted) {
    Rig rig(1);
    rig.play(0, constant(1000, 0.5f));
    // The count falls to zero here, but the clip stays in the lane until a callback carries the
    // flush out. That callback also takes the clip queued in between.
    rig.mixer->flush(0);
    rig.play(0, constant(1000, 0.5f));  // no wait_for_flush between
    EXPECT_EQ(rig.mixer->queued(0), 1u);
    EXPECT_EQ(rig.render(10), constant(10, 0.0f));
    // Dropped with the flush, so nothing is left to wait for.
    EXPECT_EQ(rig.mixer->queued(0), 0u);
    // No callback is needed for this to succeed, because the count is already zero.
    EXPECT_TRUE(rig.mixer->wait_idle(0));
}

TEST(Mixer, WaitForFlushGivesUpWhenNoCallbackComes) {
    Rig rig;
    rig.mixer->flush(0);
    auto start = std::chrono::steady_clock::now();
    rig.mixer->wait_for_flush(0);
    auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that it waited for a callback at all, the upper one that it gave up
    // instead of hanging.
    EXPECT_GE(waited, std::chrono::milliseconds(150));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
}

// Giving up on the wait draws a line: clips queued before it still go with the late flush, clips
// queued after it survive. Each clip has its own level, a power of two, so the output shows which
// ones played and compares exactly.
TEST(Mixer, AFlushCarriedOutAfterItsWaiterGaveUpKeepsWhatCameAfter) {
    Rig rig(1);
    rig.play(1, constant(1000, 0.5f));
    rig.mixer->flush(1);
    rig.play(1, constant(1000, 0.25f));  // before the wait: dropped with the flush
    rig.mixer->wait_for_flush(1);        // no callback comes in time
    uint64_t cue = rig.play(1, constant(4, 0.125f));
    uint64_t next = rig.play(1, constant(2, 0.0625f));
    // The 0.25 clip is still counted beside the two later ones, because only the callback will
    // drop it.
    EXPECT_EQ(rig.mixer->queued(1), 3u);

    EXPECT_EQ(rig.render(7), (std::vector<float>{0.125f, 0.125f, 0.125f, 0.125f, 0.0625f, 0.0625f, 0.0f}));
    EXPECT_EQ(rig.events(), (std::vector<AudioEvent>{AudioEvent::started(1, cue), AudioEvent::finished(1, cue),
                                                    AudioEvent::started(1, next), AudioEvent::finished(1, next)}));
    EXPECT_EQ(rig.mixer->queued(1), 0u);

    // A later flush drops everything again, kept clips included.
    rig.play(1, constant(1000, 0.5f));
    rig.mixer->flush(1);
    rig.mixer->wait_for_flush(1);
    rig.play(1, constant(1000, 0.5f));
    // This second flush comes while the first is still pending and has to take the clip that the
    // first alone would have kept.
    rig.mixer->flush(1);
    EXPECT_EQ(rig.render(10), constant(10, 0.0f));
    EXPECT_EQ(rig.mixer->queued(1), 0u);
    EXPECT_TRUE(rig.mixer->wait_idle(1));
}

TEST(Mixer, WaitsFailWhenTheDeviceMakesNoCallbacks) {
    Rig rig;
    rig.play(0, constant(100, 0.1f));
    auto start = std::chrono::steady_clock::now();
    auto idle = rig.mixer->wait_idle(0);
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error().display(), "Audio output stopped responding");
    // An error before the full timeout would mean that a merely slow device could be given up on
    // too early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, audio::kStallTimeout);

    // A full lane: play gives up the same way and takes its clip off the count.
    for (size_t i = 0; i < audio::kLaneCapacity; ++i) rig.play(1, {});
    EXPECT_EQ(rig.mixer->queued(1), audio::kLaneCapacity);
    auto full = rig.mixer->play(1, 0, false, std::vector<float>{}, kRate);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().display(), "Audio output stopped responding");
    EXPECT_EQ(rig.mixer->queued(1), audio::kLaneCapacity);
}

// The stall timeout measures the time without callbacks, not the length of the wait. The clip is
// held by a pause for longer than that timeout while callbacks go on, and the wait must still
// succeed.
TEST(Mixer, WaitsLastAsLongAsTheDeviceKeepsCallingBack) {
    Rig rig;
    std::atomic<bool> running{true};
    std::thread device([&] {
        while (running) {
            rig.render(480);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Pausing comes before play, or the device thread could finish the clip before the hold
    // begins.
    rig.mixer->pause_narration(true);
    rig.play(0, constant(480, 0.1f));
    std::thread resume([&] {
        std::this_thread::sleep_for(audio::kStallTimeout + std::chrono::milliseconds(500));
        rig.mixer->pause_narration(false);
    });
    auto start = std::chrono::steady_clock::now();
    auto idle = rig.mixer->wait_idle(0);
    EXPECT_TRUE(idle) << idle.error().display();
    EXPECT_GE(std::chrono::steady_clock::now() - start, audio::kStallTimeout);
    resume.join();
    // Both threads use locals of this test and must be joined before it returns; the device loop
    // ends only once this flag is cleared.
    running = false;
    device.join();
}

TEST(Mixer, CountSurvivesFlushesRacingTheCallback) {
    Rig rig;
    std::atomic<bool> running{true};
    std::atomic<uint64_t> highest{0};
    std::thread device([&] {
        while (running) {
            rig.render(64);
            uint64_t q = rig.mixer->queued(0);
            // Load and store are separate steps, which is enough because no other thread writes
            // this value.
            if (q > highest) highest = q;
        }
    });
    std::thread flusher([&] {
        while (running) {
            rig.mixer->flush(0);
            std::this_thread::yield();
        }
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    uint64_t played = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Lengths cycle through 0, 1 and 2 frames, so clips end constantly and flushes often meet
        // one that is just finishing.
        rig.play(0, constant(static_cast<size_t>(played % 3), 0.1f));
        ++played;
        if (played % 64 == 0) {
            std::vector<AudioEvent> drained;
            rig.mixer->events(drained);
        }
    }
    running = false;
    flusher.join();
    device.join();
    // The count is unsigned: one decrement too many would turn 0 into a number near 2^64, far
    // above the clips played.
    EXPECT_LE(highest.load(), played);  // never wrapped below zero
    // Runs a flush that may still be pending and plays what is left, so that the count has to
    // settle at zero.
    for (int i = 0; i < 100; ++i) rig.render(64);
    EXPECT_EQ(rig.mixer->queued(0), 0u);
}

TEST(Mixer, SequenceNumbersAreDistinctAcrossProducers) {
    Rig rig;
    // The outer vector has its final size before the threads start, so their references stay
    // valid, and each thread appends to its own list without a lock.
    std::vector<std::vector<uint64_t>> seqs(4);
    std::vector<std::thread> producers;
    for (auto& mine : seqs)
        producers.emplace_back([&rig, &mine] {
            // Nothing renders in this test, so all 400 clips must fit in the lane at once; a full
            // lane would make play fail.
            for (int i = 0; i < 100; ++i) mine.push_back(*rig.mixer->play(1, 0, false, std::vector<float>{}, kRate));
        });
    for (auto& t : producers) t.join();
    std::vector<uint64_t> all;
    for (auto& mine : seqs) {
        for (size_t i = 1; i < mine.size(); ++i) EXPECT_LT(mine[i - 1], mine[i]);
        all.insert(all.end(), mine.begin(), mine.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_EQ(all.front(), 1u);
    // 400 distinct numbers from 1 to 400 leave no gaps: no play skipped or shared a number.
    EXPECT_EQ(all.back(), 400u);
}

}  // namespace mixer_test
