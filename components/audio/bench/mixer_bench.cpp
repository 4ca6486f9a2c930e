// CPU time the mixer spends per second of audio: the render callback with
// all three lanes busy, and play() converting 24000 Hz speech to the output
// rate on the producer's side.
//
//   audio_bench [seconds of audio, default 60]
#include <fmt/format.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "audio/mixer.h"

namespace {

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<float> speech(size_t n) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    constexpr uint32_t rate = 48000;
    constexpr uint16_t channels = 2;
    constexpr size_t frames_per_callback = 480;
    auto [mixer, state] = audio::Mixer::detached(rate, channels);
    (void)mixer->set_playback_speed(1.25f);
    mixer->duck(1);

    const std::vector<float> sentence = speech(24000);  // one second at 24000 Hz
    const std::vector<float> tone = mixer->ack_tone();
    std::vector<float> buffer(frames_per_callback * channels);
    std::vector<audio::AudioEvent> events;

    double play_cpu = 0.0, render_cpu = 0.0;
    const size_t callbacks = static_cast<size_t>(seconds) * rate / frames_per_callback;
    for (size_t c = 0; c < callbacks; ++c) {
        if (c % 50 == 0) {  // keep every lane fed
            double t0 = thread_cpu_seconds();
            for (uint8_t lane : {uint8_t{0}, uint8_t{1}})
                if (mixer->queued(lane) < 2) (void)mixer->play(lane, 0, false, sentence, 24000);
            if (mixer->queued(2) == 0) (void)mixer->play(2, 0, true, tone, rate);
            if (c % 500 == 0) mixer->unduck(); else if (c % 250 == 0) mixer->duck(2);
            play_cpu += thread_cpu_seconds() - t0;
        }
        double t0 = thread_cpu_seconds();
        audio::Mixer::render(*state, buffer);
        render_cpu += thread_cpu_seconds() - t0;
        if (c % 100 == 0) {
            events.clear();
            mixer->events(events);
        }
    }
    fmt::print("audio: {} s at {} Hz, {} channels, {} frames a callback\n", seconds, rate, channels,
               frames_per_callback);
    fmt::print("render callback: {:.3f} ms CPU per second of audio\n", render_cpu * 1e3 / seconds);
    fmt::print("play (24000 Hz to output rate): {:.3f} ms CPU per second of audio\n", play_cpu * 1e3 / seconds);
    return 0;
}
