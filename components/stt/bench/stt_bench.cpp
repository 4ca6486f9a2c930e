// Speech input costs: the Silero detector per 30 ms of microphone audio, the
// recogniser's real-time factor with the stand-in Moonshine models (decode
// time per second of audio, through the real library), and one spoken
// question fed to the push-to-talk buffer in 5 ms batches as the microphone
// delivers it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/fixtures.h"
#include "stt/hold.h"
#include "stt/internal/sherpa_api.h"
#include "stt/stt.h"

namespace {

// Two spoken clips joined by silence at 16 kHz: 0.3 s before the first, 1 s between them and 0.6 s
// after the second. The two later gaps outlast the 0.35 s minimum silence set in the benchmarks
// below, so the detector has room to end a segment within the clip. Built once and shared, so
// synthesis is not repeated for each benchmark.
const std::vector<float>& question() {
    static const std::vector<float> audio = [] {
        auto first = stt::test::speak("What is entropy in a closed system?");
        auto second = stt::test::speak("Explain it with a simple example.");
        std::vector<float> out(4800, 0.0f);
        out.insert(out.end(), first.begin(), first.end());
        out.insert(out.end(), 16000, 0.0f);
        out.insert(out.end(), second.begin(), second.end());
        out.insert(out.end(), 9600, 0.0f);
        return out;
    }();
    return audio;
}

// The model files are written once per process into a static folder, while each call loads its own
// Stt from them. The folder is declared before the flag because the lambda writes into it. A
// failed load throws, as there is no benchmark state here to report to.
std::shared_ptr<const stt::Stt> standin(int threads) {
    static stt::test::ScratchDir dir;
    static const bool made = [] {
        std::vector<std::string> words;
        for (int i = 1; i <= 400; ++i) words.push_back("w" + std::to_string(i));
        stt::test::make_standin(dir.path(), words);
        return true;
    }();
    (void)made;
    auto stt = stt::Stt::load(dir.path(), threads);
    if (!stt) throw std::runtime_error(stt.error().display());
    return *stt;
}

// Wall-clock seconds spent per second of audio handled.
void report_real_time_factor(benchmark::State& state, std::chrono::steady_clock::time_point start, size_t samples) {
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The clock is read on entry, so call this straight after the loop or later work counts as
    // decoding. With a 5 s clip, 10 iterations and 2 s spent, the factor is 2 / 50 = 0.04. Zero
    // iterations give 0 instead of a division by zero.
    const double audio = static_cast<double>(samples) / 16000.0 * static_cast<double>(state.iterations());
    state.counters["real_time_factor"] = audio > 0 ? spent / audio : 0.0;
}

void BM_VadPer30msFrame(benchmark::State& state) {
    const std::string model = stt::test::silero_model().string();
    SherpaOnnxVadModelConfig config;
    // Members not set below must be zero or null, since the C struct starts with indeterminate
    // contents.
    std::memset(&config, 0, sizeof config);
    config.silero_vad.model = model.c_str();
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = 0.35f;
    config.silero_vad.min_speech_duration = 0.2f;
    config.silero_vad.window_size = 512;
    config.silero_vad.max_speech_duration = 15.0f;
    config.sample_rate = 16000;
    config.num_threads = 1;
    config.provider = "cpu";
    const SherpaOnnxVoiceActivityDetector* vad = SherpaOnnxCreateVoiceActivityDetector(&config, 60.0f);
    if (vad == nullptr) {
        state.SkipWithError("failed to create Silero VAD");
        return;
    }
    const auto& audio = question();
    const size_t frame = 480;
    size_t at = 0;
    for (auto _ : state) {
        // Wraps to the start once less than a whole frame is left, so the last few samples may go
        // unused. The detector is not reset here and carries its state across the wrap.
        if (at + frame > audio.size()) at = 0;
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, audio.data() + at, static_cast<int32_t>(frame));
        // Finished segments are drained so the queue does not grow over the iterations. Front
        // hands out a segment that has to be destroyed, and Pop separately removes it from the
        // queue.
        while (SherpaOnnxVoiceActivityDetectorEmpty(vad) == 0) {
            SherpaOnnxDestroySpeechSegment(SherpaOnnxVoiceActivityDetectorFront(vad));
            SherpaOnnxVoiceActivityDetectorPop(vad);
        }
        at += frame;
    }
    SherpaOnnxDestroyVoiceActivityDetector(vad);
}
BENCHMARK(BM_VadPer30msFrame)->Unit(benchmark::kMicrosecond);

// real_time_factor: seconds of decoding per second of audio.
void BM_RecogniserRealTimeFactor(benchmark::State& state) {
    auto stt = standin(4);
    const auto& audio = question();
    // Started after the model and the audio are ready, so neither counts towards the factor.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(stt->transcribe(audio));
    report_real_time_factor(state, start, audio.size());
}
BENCHMARK(BM_RecogniserRealTimeFactor)->Unit(benchmark::kMillisecond);

// One held question: every cut, partial, the release and the whole pass.
void BM_HeldQuestion(benchmark::State& state) {
    auto stt = standin(4);
    const auto& audio = question();
    const std::string model = stt::test::silero_model().string();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // finish() consumes the Hold, so each iteration needs a new one, and the cost of checking
        // the model file and creating the detector is part of the measured time.
        auto hold = stt::Hold::create(stt, {model, 0.35f, {}});
        if (!hold) {
            state.SkipWithError(hold.error().display().c_str());
            return;
        }
        // 80 samples are 5 ms at 16 kHz; the last batch is cut to what remains.
        for (size_t at = 0; at < audio.size(); at += 80)
            benchmark::DoNotOptimize(hold->push(std::span<const float>(audio).subspan(at, std::min<size_t>(80, audio.size() - at))));
        benchmark::DoNotOptimize(std::move(*hold).finish());
    }
    report_real_time_factor(state, start, audio.size());
}
BENCHMARK(BM_HeldQuestion)->Unit(benchmark::kMillisecond);

}  // namespace
