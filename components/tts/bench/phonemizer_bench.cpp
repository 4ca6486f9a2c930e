// Phonemizer throughput (words per second) over teaching text, the time to
// load each built-in lexicon, and the cost of a word that only espeak-ng or
// the letter rules can read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/sentences.h"
#include "tts/internal/phonemize/lexicons.h"
#include "tts/internal/phonemize/phonemizer.h"
#include "tts/internal/phonemize/tagger.h"

namespace {

using tts::phonemize::Phonemizer;

// Adjacent literals join into one string, so the space that ends the first four keeps a gap
// between sentences for the splitter. The last sentence holds the hyphenated and made-up words.
constexpr const char* kText =
    "Photosynthesis converts light energy into chemical energy stored in glucose. "
    "In 1905, Einstein explained the photoelectric effect; the ATP molecules carry energy. "
    "Mitochondria, often called the powerhouse of the cell, produce roughly 36 ATP per glucose. "
    "Careful: the catch is that chlorophyll absorbs red and blue light, reflecting green! "
    "Self-replicating nucleotides and unfamiliarised compoundwords test the fallbacks.";

// Built on the first call and shared by the benchmarks that ask for it. They call it before their
// timing loop, which keeps the lexicon load out of their figures.
const Phonemizer& american() {
    static const Phonemizer phonemizer =
        Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon(), tts::phonemize::Accent::American);
    return phonemizer;
}

void BM_LoadAmericanLexicon(benchmark::State& state) {
    // Every pass builds a phonemizer and drops it again, so the time covers construction and
    // destruction. DoNotOptimize keeps the compiler from discarding the unused result.
    for (auto _ : state) benchmark::DoNotOptimize(Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon()));
}
BENCHMARK(BM_LoadAmericanLexicon)->Unit(benchmark::kMillisecond);

void BM_LoadBritishLexicon(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Phonemizer::from_lexicon_str(tts::phonemize::british_lexicon()));
}
BENCHMARK(BM_LoadBritishLexicon)->Unit(benchmark::kMillisecond);

// What the voice engine builds when it loads: both phonemizers, with what
// they read sentences by.
void BM_LoadEnglishPhonemizers(benchmark::State& state) {
    for (auto _ : state) {
        // Built inside the loop, so reading the model counts towards the load. The shared pointer
        // goes to both phonemizers below, so one pass reads the tagger model once rather than
        // twice.
        auto tagger = std::make_shared<const tts::phonemize::Tagger>(
            tts::phonemize::Tagger::from_model_str(tts::phonemize::tagger_model()));
        benchmark::DoNotOptimize(Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon(),
                                                              tts::phonemize::Accent::American, tagger));
        benchmark::DoNotOptimize(Phonemizer::from_lexicon_str(tts::phonemize::british_lexicon(),
                                                              tts::phonemize::Accent::British, tagger));
    }
}
BENCHMARK(BM_LoadEnglishPhonemizers)->Unit(benchmark::kMillisecond);

void BM_LoadTagger(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(tts::phonemize::Tagger::from_model_str(tts::phonemize::tagger_model()));
}
BENCHMARK(BM_LoadTagger)->Unit(benchmark::kMillisecond);

// Just the tagging of a sentence's words.
void BM_TagSentence(benchmark::State& state) {
    // Static because the library may call this function several times with different iteration
    // counts; the model is then loaded once, outside the timed loop.
    static const auto tagger = tts::phonemize::Tagger::from_model_str(tts::phonemize::tagger_model());
    // The words come already split, with the full stop as an entry of its own, so splitting is not
    // timed. "record", "present" and "close" are spellings whose pronunciation depends on their
    // part of speech.
    const std::vector<std::string_view> words = {"We", "record", "the", "result", "and", "present", "it",
                                                 "to", "the", "class", "before", "we", "close", "the", "file", "."};
    for (auto _ : state) benchmark::DoNotOptimize(tagger.tag(words));
}
BENCHMARK(BM_TagSentence);

// Shared body of the sentence benchmarks, which differ in the phonemizer they pass. Splitting and
// counting happen before the loop, so the timed part is the phonemizing alone.
void phonemize_sentences(benchmark::State& state, const Phonemizer& phonemizer) {
    const auto sentences = common::split_sentences(kText);
    size_t words = 0;
    for (const auto& sentence : sentences) words += tts::phonemize::tokenize(sentence).size();
    for (auto _ : state)
        for (const auto& sentence : sentences) benchmark::DoNotOptimize(phonemizer.morvane_phonemes(sentence));
    // The tokens of one pass times the passes, which kIsRate divides by the elapsed time: 60
    // tokens over 1000 passes in 2 seconds would read 30000 words/s.
    state.counters["words/s"] =
        benchmark::Counter(static_cast<double>(words) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The argument is evaluated before the call, so a first build of the phonemizer ends before timing
// starts.
void BM_PhonemizeSentences(benchmark::State& state) { phonemize_sentences(state, american()); }
BENCHMARK(BM_PhonemizeSentences);

// The same with the letter rules in espeak-ng's place: what the lexicon
// itself costs.
void BM_PhonemizeSentencesWithoutEspeak(benchmark::State& state) {
    // Same lexicon as american(), but with the accent argument left out. Keep the rest alike, or
    // the two sentence benchmarks can no longer be compared.
    static const Phonemizer phonemizer = Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon());
    phonemize_sentences(state, phonemizer);
}
BENCHMARK(BM_PhonemizeSentencesWithoutEspeak);

// Shared by the two benchmarks below, so their words/s figures describe the same input.
const std::vector<std::string> kUnknownWords = {"quorindelish", "zyxtrophic", "blorfangled", "unmorvanely"};

// Words no lexicon step gives: what espeak-ng costs each.
void BM_EspeakWords(benchmark::State& state) {
    // Fetched ahead of the loop so that a first load is not charged to the words.
    const auto& phonemizer = american();
    for (auto _ : state)
        for (const auto& word : kUnknownWords) benchmark::DoNotOptimize(phonemizer.word(word));
    // Four words a pass, so 250 passes count as 1000 words.
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(kUnknownWords.size()) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EspeakWords);

void BM_LetterToSoundWords(benchmark::State& state) {
    const std::vector<std::string>& words = kUnknownWords;
    // Calls the letter rules directly, with no phonemizer and so no lexicon lookup in the measured
    // time.
    for (auto _ : state)
        for (const auto& word : words) benchmark::DoNotOptimize(tts::phonemize::letter_to_sound(word));
    state.counters["words/s"] = benchmark::Counter(
        static_cast<double>(words.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LetterToSoundWords);

}  // namespace
