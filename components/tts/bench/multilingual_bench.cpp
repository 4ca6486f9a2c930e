// Hindi, Spanish and French pronunciation: loading the built-in asset and
// reading each language's first sentence (its lexicon is read then), and
// words per second for text the lexicons hold and for words that fall back
// to espeak-ng.
#include <benchmark/benchmark.h>

#include <string>

#include "tts/internal/multilingual/g2p.h"

namespace {

using tts::multilingual::G2p;

const G2p& engine() {
    static const G2p g2p = std::move(*G2p::load());
    return g2p;
}

struct Sample {
    const char* language;
    const char* text;
};

constexpr Sample kKnown[] = {
    {"hi", "कक्षा में 123456 छात्र और 3 शिक्षक थे।"},
    {"es", "Hay 1000000 de estrellas, el 50 % de ellas brilla."},
    {"fr", "En 1971, il y avait 1 000 000 d'habitants."},
};

void BM_LoadAsset(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(G2p::load());
}
BENCHMARK(BM_LoadAsset)->Unit(benchmark::kMillisecond);

void BM_FirstSentenceOfALanguage(benchmark::State& state) {
    const Sample& sample = kKnown[state.range(0)];
    for (auto _ : state) {
        auto g2p = G2p::load();
        benchmark::DoNotOptimize(g2p->phonemes(sample.text, sample.language));
    }
    state.SetLabel(sample.language);
}
BENCHMARK(BM_FirstSentenceOfALanguage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LexiconSentence(benchmark::State& state) {
    const Sample& sample = kKnown[state.range(0)];
    const G2p& g2p = engine();
    for (auto _ : state) benchmark::DoNotOptimize(g2p.phonemes(sample.text, sample.language));
    state.SetLabel(sample.language);
}
BENCHMARK(BM_LexiconSentence)->DenseRange(0, 2);

void BM_UnknownWordsThroughEspeak(benchmark::State& state) {
    const G2p& g2p = engine();
    const std::string text = "Zorbulantes Kwexifrado Plintoramas Grobnezilla";
    for (auto _ : state) benchmark::DoNotOptimize(g2p.phonemes(text, "es"));
    state.counters["words/s"] = benchmark::Counter(4.0 * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnknownWordsThroughEspeak);

}  // namespace
