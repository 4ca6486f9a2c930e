// The recorder that the playback tests measure with: what a stream plays
// late, after a dropout, is recorded whole.
#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <chrono>
#include <thread>

#include "fixtures/pulse_server.h"

namespace monitor_recorder_test {

using namespace std::chrono_literals;
using test_support::kSinkRate;

TEST(MonitorRecorder, SoundPlayedLateAfterADropoutIsRecordedWhole) {
    test_support::PulseServer server;
    test_support::MonitorRecorder recorder;
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kSinkRate, 1};
    // 100 ms of buffer, as the mixer asks for.
    pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(pa_usec_to_bytes(100000, &spec)),
                        static_cast<uint32_t>(-1), static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec)),
                        static_cast<uint32_t>(-1)};
    int error = 0;
    pa_simple* player =
        pa_simple_new(nullptr, "qd-test-player", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, &attr, &error);
    ASSERT_NE(player, nullptr) << pa_strerror(error);

    const auto tone = test_support::sine(440, 0.6, kSinkRate, 0.05);
    const size_t half = tone.size() / 2, piece = kSinkRate / 100;
    auto write = [&](size_t from, size_t to) {
        for (size_t at = from; at < to; at += piece)
            ASSERT_GE(pa_simple_write(player, tone.data() + at, std::min(piece, to - at) * sizeof(float), &error), 0)
                << pa_strerror(error);
    };
    write(0, half);
    // The player stalls well past its buffer, as a busy machine makes it.
    std::this_thread::sleep_for(300ms);
    write(half, tone.size());
    ASSERT_GE(pa_simple_drain(player, &error), 0) << pa_strerror(error);
    pa_simple_free(player);
    ASSERT_TRUE(recorder.wait_for_sound_to_end(100ms, 3s));

    auto runs = test_support::loud_runs(recorder.stop());
    ASSERT_GE(runs.size(), 2u) << "no dropout";
    double seconds = 0;
    for (const auto& run : runs) seconds += run.seconds();
    EXPECT_NEAR(seconds, 0.6, 0.001);
}

}  // namespace monitor_recorder_test
