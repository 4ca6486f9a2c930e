// Phonemizer throughput (words per second) over teaching text, and the time
// to load each built-in lexicon.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/sentences.h"
#include "tts/internal/phonemize/lexicons.h"
#include "tts/internal/phonemize/phonemizer.h"

namespace {

using tts::phonemize::Phonemizer;

constexpr const char* kText =
    "Photosynthesis converts light energy into chemical energy stored in glucose. "
    "In 1905, Einstein explained the photoelectric effect; the ATP molecules carry energy. "
    "Mitochondria, often called the powerhouse of the cell, produce roughly 36 ATP per glucose. "
    "Careful: the catch is that chlorophyll absorbs red and blue light, reflecting green! "
    "Self-replicating nucleotides and unfamiliarised compoundwords test the fallbacks.";

const Phonemizer& american() {
    static const Phonemizer phonemizer = Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon());
    return phonemizer;
}

void BM_LoadAmericanLexicon(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon()));
}
BENCHMARK(BM_LoadAmericanLexicon)->Unit(benchmark::kMillisecond);

void BM_LoadBritishLexicon(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Phonemizer::from_lexicon_str(tts::phonemize::british_lexicon()));
}
BENCHMARK(BM_LoadBritishLexicon)->Unit(benchmark::kMillisecond);

void BM_PhonemizeSentences(benchmark::State& state) {
    const auto& phonemizer = american();
    const auto sentences = common::split_sentences(kText);
    size_t words = 0;
    for (const auto& sentence : sentences) words += tts::phonemize::tokenize(sentence).size();
    for (auto _ : state)
        for (const auto& sentence : sentences) benchmark::DoNotOptimize(phonemizer.morvane_phonemes(sentence));
    state.counters["words/s"] =
        benchmark::Counter(static_cast<double>(words) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PhonemizeSentences);

void BM_LetterToSoundWords(benchmark::State& state) {
    const auto& phonemizer = american();
    const std::vector<std::string> words = {"quorindelish", "zyxtrophic", "blorfangled", "unmorvanely"};
    for (auto _ : state)
        for (const auto& word : words) benchmark::DoNotOptimize(phonemizer.word(word));
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(words.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LetterToSoundWords);

}  // namespace
