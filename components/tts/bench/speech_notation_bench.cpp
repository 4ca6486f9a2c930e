// Speech-notation throughput (sentences per second) on prose with no
// notation and on sentences dense with it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "tts/internal/speech_notation/speech_notation.h"

namespace {

// Both benchmarks pass their sentences through here, so they differ in input alone. The list is
// built before the call and stays outside the timing.
void run(benchmark::State& state, const std::vector<std::string>& sentences) {
    for (auto _ : state)
        for (const auto& sentence : sentences) {
            // The conversion and the check below are timed together, so the reported rate is for
            // the pair.
            benchmark::DoNotOptimize(tts::speech_notation::for_speech(sentence));
            benchmark::DoNotOptimize(tts::speech_notation::needs_updated_audio(sentence));
        }
    // Three sentences over 1000 passes count as 3000, divided by the elapsed time.
    state.counters["sentences/s"] = benchmark::Counter(
        static_cast<double>(sentences.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PlainProse(benchmark::State& state) {
    run(state, {"Photosynthesis converts light energy into chemical energy stored in glucose.",
                "Mitochondria, often called the powerhouse of the cell, produce most of its energy.",
                "The catch is that chlorophyll absorbs red and blue light, reflecting green."});
}
BENCHMARK(BM_PlainProse);

void BM_DenseNotation(benchmark::State& state) {
    run(state, {"2.3 Osmosis moves H2O across a membrane of 10\u207B\u2079 m at 6.02e23 per mole.",
                "E = mc^2, and \\frac{\\sqrt{x}}{2} \u2248 \u03B1 + \u03B2 for x_{max} \u2265 5 - 3.",
                "Sorting is O(n log n); DNA and mRNA use ATP while C6H12O6 gives CO2."});
}
BENCHMARK(BM_DenseNotation);

}  // namespace
