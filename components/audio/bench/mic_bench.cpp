// CPU time the microphone spends per second of capture: the input callback
// mixing 48000 Hz stereo to mono in 10 ms buffers, and the pump converting
// it to 16000 Hz and forwarding it through an open gate in 5 ms passes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/internal/mic/pump.h"
#include "audio/mic/shared.h"
#include "bench_signal.h"

namespace {

using audio::bench::kChannels;
using audio::bench::kRate;
using audio::bench::speech;

void BM_CaptureOneSecond(benchmark::State& state) {
    audio::mic::Shared shared(kRate);
    const std::vector<float> buffer = speech(kRate / 100 * kChannels);
    for (auto _ : state) {
        for (int c = 0; c < 100; ++c) audio::mic::capture_f32(shared, buffer, kChannels);
        state.PauseTiming();
        while (shared.capture.try_pop()) {
        }
        state.ResumeTiming();
    }
    state.SetLabel("one iteration = 1 s of audio");
}
BENCHMARK(BM_CaptureOneSecond)->Unit(benchmark::kMillisecond);

void BM_PumpOneSecond(benchmark::State& state) {
    auto shared = std::make_shared<audio::mic::Shared>(kRate);
    auto [tx, rx] = common::make_channel<audio::mic::MicMsg>();
    audio::mic::Pump pump(shared, kRate, tx);
    shared->gate_turn.store(1);
    shared->gate.store(true);
    const std::vector<float> pass_audio = speech(kRate / 200 * kChannels);
    for (auto _ : state) {
        for (int p = 0; p < 200; ++p) {
            state.PauseTiming();
            audio::mic::capture_f32(*shared, pass_audio, kChannels);
            state.ResumeTiming();
            pump.pass();
        }
        state.PauseTiming();
        while (rx.try_recv()) {
        }
        state.ResumeTiming();
    }
    state.SetLabel("one iteration = 1 s of audio");
}
BENCHMARK(BM_PumpOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
