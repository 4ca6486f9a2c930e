// The narrator engine: one loaded neural voice model and everything that
// turns a sentence into the model's ids, plus the engine-wide choices every
// spoken sentence uses (narration language, voice, default speaking style,
// speed).
//
// One engine is built per study session and shared by `std::shared_ptr`
// among every thread that speaks. Every operation may be called from any
// thread: the language and voice are atomic cells read once at the start of
// an operation, the default style sits behind its own mutex, and the model
// session behind another that one synthesis holds for its whole text, piece
// callbacks included, so syntheses take turns. The model session, the
// pronunciation engines and those locks live in the engine's own state
// (tts/internal/engine_state.h), so callers compile none of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "tts/expressive/emotion.h"

namespace tts {

inline constexpr uint32_t kSampleRate = 24000;
// The acoustic model takes at most 512 ids: 510 and the two framing zeros.
inline constexpr size_t kMaxChunkIds = 510;
inline constexpr int64_t kSpaceId = 16;
inline constexpr int64_t kFrameId = 0;
inline constexpr uint32_t kBreathMs = 140;
inline constexpr const char* kModelFile = "morvane_int8.onnx";
inline constexpr const char* kPrewarmText = "Ready, let's begin.";

struct TtsConfig {
    // Holds "morvane_int8.onnx" and, for a model with a "style" input, the
    // voices' style files "voices/{name}.bin", each read on its first use.
    std::string model_dir;
    std::string voice;      // a name of the voice table
    int32_t threads = 1;    // intra-op threads; below 1 counts as 1
    float speed = 1.0f;     // multiplied into every sentence's speed
    // The ONNX Runtime library to load; empty leaves the choice to the
    // loader (ORT_DYLIB_PATH, then the default name).
    std::string inference_library;
};

struct Synthesis {
    std::vector<float> samples;  // every delivered piece, in order
    double first_audio_ms = 0;   // until the first chunk audio; total_ms when there was none
    double total_ms = 0;
    uint32_t sample_rate = kSampleRate;
    bool cancelled = false;
};

using Vocab = std::unordered_map<char32_t, int64_t>;

// The model configuration built into the program (JSON).
std::string_view model_config();
// Its "vocab" member: one-character keys with integer values that fit 64
// bits; other members are skipped. Fails on bad JSON or without the member.
common::Result<Vocab> parse_vocab(std::string_view config_json);

// Model voice index of a voice name (exact, case-sensitive), or none.
std::optional<int32_t> voice_id(std::string_view name);

// The narration-audio cache key of a sentence in the voice whose key is
// `voice_key`: audio made with the updated speech notation is filed apart,
// so that older audio of such a sentence is made again.
std::string sentence_voice_key(std::string_view voice_key, bool updated_notation);

// Where the chunk that begins at `start` ends (exclusive): the whole rest
// when it fits in one chunk, else just after the last space of the window,
// else after kMaxChunkIds ids.
size_t chunk_end(std::span<const int64_t> ids, size_t start);
// The speed the model is given for a requested speed and a style's pitch
// factor, so that the pitch shift leaves the duration as requested.
float model_speed(float requested, float pitch_factor);
// One chunk's model audio shaped by the style: pitch shift, 5 ms fades, the
// sentence-end contour of `text`, room reflections.
std::vector<float> shape_chunk(std::span<const float> audio, expressive::Emotion style, uint32_t sample_rate,
                               std::string_view text);

// What one text becomes before the model runs.
struct Utterance {
    expressive::Emotion style;
    std::string text;  // the text without its style tag
    std::string voice;
    int64_t model_voice = 0;
    float model_speed = 1.0f;
    std::string phonemes;
    std::vector<int64_t> ids;  // never empty
};

class Tts {
public:
    static common::Result<std::shared_ptr<Tts>> load(TtsConfig config);

    ~Tts();
    Tts(const Tts&) = delete;
    Tts& operator=(const Tts&) = delete;

    // Speaks one text: `language` "en" takes the English road, any other
    // code the grapheme-to-phoneme road. `on_piece(std::span<const float>)`
    // gets each finished piece in order on the calling thread. With
    // `cancel` set the call stops between chunks and withholds further
    // chunk audio; that is no error.
    template <class OnPiece>
    common::Result<Synthesis> synthesize_with(std::string_view text, std::string_view language,
                                              const std::atomic<bool>* cancel, OnPiece&& on_piece) const {
        using F = std::remove_reference_t<OnPiece>;
        PieceSink sink{const_cast<void*>(static_cast<const void*>(std::addressof(on_piece))), [](void* f, std::span<const float> piece) { (*static_cast<F*>(f))(piece); }};
        return synthesize(text, language, cancel, sink);
    }
    common::Result<Synthesis> synthesize_with(std::string_view text, std::string_view language,
                                              const std::atomic<bool>* cancel = nullptr) const {
        return synthesize(text, language, cancel, PieceSink{});
    }

    // Steps up to the ids: style, speed, voice, phonemes, ids. Fails with
    // "Could not pronounce this text" when no phoneme has an id.
    common::Result<Utterance> prepare(std::string_view text, std::string_view language) const;

    // One full synthesis of a fixed sentence in the current language, so
    // that the first real sentence does not pay the runtime's set-up.
    // Returns the elapsed milliseconds.
    common::Result<double> prewarm() const;

    std::string voice_for_language(std::string_view code) const;
    std::string voice() const { return voice_for_language(language()); }
    common::Status set_voice(std::string_view name);
    std::string language() const;
    common::Status set_language(std::string_view code);
    expressive::Emotion emotion() const;
    void set_emotion(expressive::Emotion emotion);
    // The narration-audio cache key for speaking `text` in `code`.
    std::string cache_voice_for_language(std::string_view text, std::string_view code) const;

    const Vocab& vocab() const;
    float speed() const { return speed_; }

private:
    struct PieceSink {
        void* target = nullptr;
        void (*call)(void*, std::span<const float>) = nullptr;
        void operator()(std::span<const float> piece) const {
            if (call != nullptr) call(target, piece);
        }
    };

    struct State;
    Tts(std::unique_ptr<State> state, int32_t voice, float speed);

    common::Result<Synthesis> synthesize(std::string_view text, std::string_view language,
                                         const std::atomic<bool>* cancel, PieceSink on_piece) const;

    std::unique_ptr<State> state_;
    std::atomic<uint32_t> language_{0};
    std::atomic<int32_t> voice_;
    float speed_;

public:
    // Every sample this engine produces is mono at this rate.
    const uint32_t sample_rate = kSampleRate;
};

}  // namespace tts
