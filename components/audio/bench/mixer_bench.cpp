// CPU time the mixer spends per second of audio: the render callback with
// all three lanes busy (one iteration renders one second at 48000 Hz stereo
// in 10 ms callbacks), and play() converting one second of 24000 Hz speech
// to the output rate on the producer's side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/mixer.h"
#include "bench_signal.h"

namespace {

using audio::bench::kChannels;
using audio::bench::kRate;
using audio::bench::speech;

constexpr size_t kFramesPerCallback = 480;

void BM_RenderOneSecond(benchmark::State& state) {
    auto [mixer, render] = audio::Mixer::detached(kRate, kChannels);
    (void)mixer->set_playback_speed(1.25f);
    const std::vector<float> sentence = speech(24000);
    const std::vector<float> tone = mixer->ack_tone();
    std::vector<float> buffer(kFramesPerCallback * kChannels);
    std::vector<audio::AudioEvent> events;
    bool ducked = false;
    for (auto _ : state) {
        state.PauseTiming();
        for (uint8_t lane : {uint8_t{0}, uint8_t{1}})
            while (mixer->queued(lane) < 3) (void)mixer->play(lane, 0, false, sentence, 24000);
        if (mixer->queued(2) == 0) (void)mixer->play(2, 0, true, tone, kRate);
        // The duck ramp runs part of every second.
        if (ducked) mixer->unduck(); else mixer->duck(1);
        ducked = !ducked;
        events.clear();
        mixer->events(events);
        state.ResumeTiming();
        for (size_t c = 0; c < kRate / kFramesPerCallback; ++c) audio::Mixer::render(*render, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetLabel("one iteration = 1 s of audio");
}
BENCHMARK(BM_RenderOneSecond)->Unit(benchmark::kMillisecond);

void BM_PlayOneSecondOfSpeech(benchmark::State& state) {
    auto [mixer, render] = audio::Mixer::detached(kRate, kChannels);
    const std::vector<float> sentence = speech(24000);
    std::vector<float> frame(kChannels);
    size_t played = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mixer->play(1, 0, false, sentence, 24000));
        if (++played % 256 == 0) {
            state.PauseTiming();
            mixer->flush(1);
            audio::Mixer::render(*render, frame);
            std::vector<audio::AudioEvent> events;
            mixer->events(events);
            state.ResumeTiming();
        }
    }
    state.SetLabel("one iteration = 1 s of speech");
}
BENCHMARK(BM_PlayOneSecondOfSpeech)->Unit(benchmark::kMillisecond);

}  // namespace
