// The voice engine's own cost per sentence, apart from the acoustic model:
// style, notation, phonemes and ids (English and the grapheme-to-phoneme
// road), the shaping of one chunk's audio, and a whole synthesis through a
// stand-in model whose run costs next to nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "models/model_dir.h"
#include "tts/tts.h"

namespace {

constexpr const char* kEnglish[] = {
    "Photosynthesis converts light energy into chemical energy stored in glucose.",
    "Why does the H2O molecule bend at an angle of about 104.5 degrees?",
    "Careful: the catch is that x^2 grows faster than 2x once x is larger than 2.",
    "Mitochondria, often called the powerhouse of the cell, produce roughly 36 ATP per glucose.",
};
// A tutor's lesson on a manual: money, dates, ranges, units, versions, paths
// and options, every word one the dictionaries hold.
constexpr const char* kTechnical[] = {
    "In 1905 the record cost $4.99, and on July 4, 1776 we read pages 10-12 of Chapter IV.",
    "Install Python 3.10 and open /etc/apt/sources.list before you run ls -la in the 1990s.",
    "The car moved at 5 km/h for 2048 bytes of data, about 3/4 of the 21st lesson.",
    "We record the present close of the file and use the minute figure they lead with.",
};

// Names no lexicon holds, a date, a time and abbreviations.
constexpr const char* kWrittenForms =
    "Dr. Rao showed Fibonacci's and Ramanujan's results on 12/03/2024 at 9:30 a.m., e.g. in Fig. 3.";
constexpr const char* kSpanish = "La fotosíntesis convierte la energía de la luz en energía química.";

// Loaded once: the lexicons and pronunciation asset take a while.
tts::Tts& engine() {
    static test_support::ModelDir models("components/tts/tests/make_voice_models.py");
    static std::shared_ptr<tts::Tts> tts = [] {
        setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
        auto loaded = tts::Tts::load({models.file("voice").string(), "af_heart", 1, 1.0f});
        if (!loaded) {
            fprintf(stderr, "%s\n", loaded.error().display().c_str());
            std::abort();
        }
        return *loaded;
    }();
    return *tts;
}

void BM_PrepareEnglish(benchmark::State& state) {
    auto& tts = engine();
    for (auto _ : state)
        for (const char* sentence : kEnglish) benchmark::DoNotOptimize(tts.prepare(sentence, "en"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(kEnglish));
}
BENCHMARK(BM_PrepareEnglish)->Unit(benchmark::kMicrosecond);

void BM_PrepareEnglishBritish(benchmark::State& state) {
    auto& tts = engine();
    if (!tts.set_voice("bf_isabella")) std::abort();
    for (auto _ : state)
        for (const char* sentence : kEnglish) benchmark::DoNotOptimize(tts.prepare(sentence, "en"));
    if (!tts.set_voice("af_heart")) std::abort();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(kEnglish));
}
BENCHMARK(BM_PrepareEnglishBritish)->Unit(benchmark::kMicrosecond);

void BM_PrepareEnglishTechnical(benchmark::State& state) {
    auto& tts = engine();
    for (auto _ : state)
        for (const char* sentence : kTechnical) benchmark::DoNotOptimize(tts.prepare(sentence, "en"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(kTechnical));
}
BENCHMARK(BM_PrepareEnglishTechnical)->Unit(benchmark::kMicrosecond);

void BM_PrepareEnglishWrittenForms(benchmark::State& state) {
    auto& tts = engine();
    for (auto _ : state) benchmark::DoNotOptimize(tts.prepare(kWrittenForms, "en"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PrepareEnglishWrittenForms)->Unit(benchmark::kMicrosecond);

void BM_PrepareSpanish(benchmark::State& state) {
    auto& tts = engine();
    for (auto _ : state) benchmark::DoNotOptimize(tts.prepare(kSpanish, "es"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PrepareSpanish)->Unit(benchmark::kMicrosecond);

// Three seconds of model audio, about one long sentence.
void BM_ShapeChunk(benchmark::State& state) {
    std::vector<float> audio(3 * tts::kSampleRate);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    for (auto _ : state)
        benchmark::DoNotOptimize(tts::shape_chunk(audio, tts::expressive::Emotion::WarmTeacher, tts::kSampleRate,
                                                  "The catch is this?"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ShapeChunk)->Unit(benchmark::kMicrosecond);

// Everything a sentence costs besides the real model's inference.
void BM_SynthesizeWithStandInModel(benchmark::State& state) {
    auto& tts = engine();
    for (auto _ : state)
        for (const char* sentence : kEnglish) benchmark::DoNotOptimize(tts.synthesize_with(sentence, "en"));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * std::size(kEnglish));
}
BENCHMARK(BM_SynthesizeWithStandInModel)->Unit(benchmark::kMicrosecond);

}  // namespace
