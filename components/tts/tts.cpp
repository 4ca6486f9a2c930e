// Loading the voice, and the engine-wide choices: the language and voice
// tables, which voice speaks which language, the default speaking style,
// the narration-audio cache key.
#include "tts/internal/engine_state.h"
#include "tts/tts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "common/language.h"
#include "tts/internal/phonemize/lexicons.h"
#include "tts/speech_notation/speech_notation.h"

namespace tts {

namespace {

// One selectable voice. The name views point at string literals, so they stay valid for the whole
// run.
struct Voice {
    std::string_view name;
    int32_t index;  // position in the model's "voices" list
};
// Rows are not in index order (am_puck, index 2, comes before bf_isabella, index 1), so use the
// index field and not the row's position. voice_for_language repeats these numbers, so a change
// here must be made there too.
constexpr std::array<Voice, 8> kVoices{{
    {"af_heart", 0},
    {"am_puck", 2},
    {"bf_isabella", 1},
    {"bm_fable", 3},
    {"hf_alpha", 4},
    {"hm_omega", 5},
    {"ff_siwis", 6},
    {"em_alex", 7},
}};

}  // namespace

std::optional<int32_t> voice_id(std::string_view name) {
    for (const Voice& voice : kVoices)
        if (voice.name == name) return voice.index;
    return std::nullopt;
}

// Builds everything in sequence and returns the first error: inference library, model session,
// vocabulary, voice name, then the tagger and the two English phonemizers. An unknown voice name
// is reported before the tagger and lexicons are built.
common::Result<std::shared_ptr<Tts>> Tts::load(TtsConfig config) {
    const std::filesystem::path model_path = std::filesystem::path(config.model_dir) / kModelFile;
    const std::string load_failed = fmt::format("Could not load narrator voice from {}", model_path.string());

    auto runtime = common::with_context(onnx::Runtime::load(config.inference_library), load_failed);
    if (!runtime) return std::unexpected(std::move(runtime).error());
    onnx::SessionOptions options;
    // ONNX Runtime takes 0 threads as leave to choose a number itself, so 0 and negative settings
    // become 1 instead of being passed on.
    options.intra_op_threads = config.threads < 2 ? 1 : config.threads;
    auto session = common::with_context((*runtime)->session_from_file(model_path, options), load_failed);
    if (!session) return std::unexpected(std::move(session).error());

    QD_TRY_ASSIGN(Vocab vocab, parse_vocab(model_config()));
    std::optional<int32_t> voice = voice_id(config.voice);
    if (!voice) return common::fail(fmt::format("unknown voice {}", config.voice));

    // One read-only tagger serves both accents. Each phonemizer is given the shared pointer, so
    // the tagger model is parsed only once.
    auto tagger = std::make_shared<const phonemize::Tagger>(phonemize::Tagger::from_model_str(phonemize::tagger_model()));
    auto us = phonemize::Phonemizer::from_lexicon_str(phonemize::american_lexicon(), phonemize::Accent::American, tagger);
    auto gb = phonemize::Phonemizer::from_lexicon_str(phonemize::british_lexicon(), phonemize::Accent::British, tagger);

    // A model that declares a "style" input speaks each voice from its style
    // file; one that declares "voice" takes the voice's index.
    const auto& inputs = session->input_names();
    // Stays empty for a model without the style input.
    std::filesystem::path voices_dir;
    if (std::find(inputs.begin(), inputs.end(), kStyleInput) != inputs.end())
        voices_dir = std::filesystem::path(config.model_dir) / kVoicesFolder;

    // The session moves into the state here, so `inputs` must not be used after this line.
    auto state = std::make_unique<State>(std::move(us), std::move(gb), std::move(vocab), std::move(*session),
                                         std::move(voices_dir));
    // The constructor is private, which rules out make_shared. The language keeps its initial
    // index 0 until set_language is called.
    return std::shared_ptr<Tts>(new Tts(std::move(state), *voice, config.speed));
}

// Loads the grapheme-to-phoneme engine on first use, once even when several threads ask together.
// The stored result may be an error, and then each later call returns that same error without
// another attempt. The pointer refers into the state, so it must not outlive the engine.
common::Result<const multilingual::G2p*> Tts::State::multilingual() {
    std::call_once(g2p_once, [this] { g2p.emplace(multilingual::G2p::load()); });
    if (!*g2p) return std::unexpected(g2p->error());
    return &**g2p;
}

// Returns the voice's style table, reading its file on the first request and keeping it in
// `styles`. A failed read stores nothing, so the next call tries the file again. A miss changes
// the map and no lock is taken here, so the caller must keep other threads out.
common::Result<const VoiceStyle*> Tts::State::style_of(const std::string& voice) {
    if (auto found = styles.find(voice); found != styles.end()) return &found->second;
    QD_TRY_ASSIGN(VoiceStyle style, VoiceStyle::read(voices_dir / (voice + ".bin"), voice));
    return &styles.emplace(voice, std::move(style)).first->second;
}

Tts::Tts(std::unique_ptr<State> state, int32_t voice, float speed)
    : state_(std::move(state)), voice_(voice), speed_(speed) {}

// Defined here because destroying the unique_ptr needs the complete State, which the public header
// only declares.
Tts::~Tts() = default;

const Vocab& Tts::vocab() const { return state_->vocab; }

std::string Tts::voice_for_language(std::string_view code) const {
    // Read once, so that a set_voice on another thread cannot change the answer halfway through.
    const int32_t v = voice_.load();
    // Hindi keeps hm_omega if it is selected and otherwise uses hf_alpha. French and Spanish have
    // one voice each, whatever is selected. Other codes use the selected voice only if it is an
    // English one: with em_alex (7) selected, "en" gives af_heart.
    if (code == "hi") return v == 5 ? "hm_omega" : "hf_alpha";
    if (code == "fr") return "ff_siwis";
    if (code == "es") return "em_alex";
    switch (v) {
        case 1: return "bf_isabella";
        case 2: return "am_puck";
        case 3: return "bm_fable";
        default: return "af_heart";
    }
}

// An unknown name returns an error and leaves the current voice in place.
common::Status Tts::set_voice(std::string_view name) {
    std::optional<int32_t> index = voice_id(name);
    if (!index) return common::fail(fmt::format("unknown voice {}", name));
    voice_.store(*index);
    return common::ok();
}

std::string Tts::language() const {
    const uint32_t index = language_.load();
    // An index beyond the table falls back to English instead of reading past its end.
    const common::Language language = index < common::kLanguages.size() ? common::kLanguages[index]
                                                                        : common::Language::English;
    return std::string(common::two_letter_code(language));
}

common::Status Tts::set_language(std::string_view code) {
    auto language = common::language_of_two_letter_code(code);
    if (!language) return common::fail(fmt::format("Unsupported narration language: {}", code));
    // The enum value is stored as a position in common::kLanguages, which language() looks up, so
    // enum and table must keep the same order.
    language_.store(static_cast<uint32_t>(*language));
    return common::ok();
}

// The lock only guards a one-byte copy, which cannot fail, so it is never
// left poisoned.
expressive::Emotion Tts::emotion() const {
    common::MutexLock lock(state_->emotion_mutex);
    return state_->emotion;
}

void Tts::set_emotion(expressive::Emotion emotion) {
    common::MutexLock lock(state_->emotion_mutex);
    state_->emotion = emotion;
}

std::string Tts::cache_voice_for_language(std::string_view text, std::string_view code) const {
    // The key takes the voice that will really speak, so for "fr" it names ff_siwis whatever is
    // selected. The sentence itself is not in the key; it only decides whether the notation suffix
    // is added.
    return sentence_voice_key(fmt::format("morvane-v1.3-{}-{}", voice_for_language(code), emotion().label()),
                              speech_notation::needs_updated_audio(text));
}

std::string sentence_voice_key(std::string_view voice_key, bool updated_notation) {
    std::string key(voice_key);
    // Sentences without the flag keep the plain key, so audio already filed for them is still
    // found.
    if (updated_notation) key += "-notation2";
    return key;
}

common::Result<double> Tts::prewarm() const {
    const auto start = std::chrono::steady_clock::now();
    // No callback is passed and the samples are dropped; only a failure or the elapsed time
    // reaches the caller.
    QD_TRY(synthesize_with(kPrewarmText, language()));
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tts
