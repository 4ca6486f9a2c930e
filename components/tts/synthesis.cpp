// Speaking one text: style, phonemes and ids, then the acoustic model chunk
// by chunk, each chunk shaped by the style and handed on as soon as it
// exists, with a pause and a breath between chunks.
#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "common/unicode.h"
#include "onnx/tensor.h"
#include "tts/internal/engine_state.h"
#include "tts/internal/expressive/signal.h"
#include "tts/internal/speech_notation/written_forms.h"
#include "tts/internal/voice_style.h"
#include "tts/speech_notation/speech_notation.h"
#include "tts/tts.h"

namespace tts {

namespace {

using Clock = std::chrono::steady_clock;

// Turns a sentence into audio in two stages. prepare() settles the style, the voice and the
// model's ids before the session lock is taken. synthesize() then holds that lock while it cuts
// the ids with chunk_end(), runs the model on a chunk, shapes the result and passes it to the
// caller's sink before going on to the next. The sink runs under the lock, so a slow one holds up
// other syntheses. Cancelling is polled between these steps, so a model run already begun is
// finished first.
double elapsed_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A null flag means the caller gave no way to cancel. The flag is loaded anew at each check, so a
// cancel raised by another thread or by the sink is seen at the next one.
bool is_set(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(); }

// The model on one chunk of ids. `style`: the voice's style row for this
// chunk, or empty when the model takes the voice index.
common::Result<std::vector<float>> run_chunk(const onnx::Session& session, std::span<const int64_t> ids,
                                             const Utterance& u, std::span<const float> style) {
    // The model gets a frame id before and after the chunk, so 510 ids become 512. The ids passed
    // in must not be framed already.
    std::vector<int64_t> framed;
    framed.reserve(ids.size() + 2);
    framed.push_back(kFrameId);
    framed.insert(framed.end(), ids.begin(), ids.end());
    framed.push_back(kFrameId);
    const int64_t length = static_cast<int64_t>(framed.size());

    std::vector<onnx::NamedTensor> inputs;
    QD_TRY_ASSIGN(auto input_ids, onnx::Tensor::make<int64_t>({1, length}, framed));
    QD_TRY_ASSIGN(auto speed, onnx::Tensor::make<float>({1}, std::vector<float>{u.model_speed}));
    inputs.push_back({"input_ids", std::move(input_ids)});
    if (style.empty()) {
        QD_TRY_ASSIGN(auto voice, onnx::Tensor::make<int64_t>({1}, std::vector<int64_t>{u.model_voice}));
        inputs.push_back({"voice", std::move(voice)});
    } else {
        QD_TRY_ASSIGN(auto row, onnx::Tensor::make<float>({1, static_cast<int64_t>(style.size())},
                                                          std::vector<float>(style.begin(), style.end())));
        inputs.push_back({std::string(kStyleInput), std::move(row)});
    }
    inputs.push_back({"speed", std::move(speed)});
    // Just this output is asked for, so it sits at index 0 below. A model that lacks it can still
    // load and then fails at this run.
    static const std::string kOutputs[] = {"waveform"};
    QD_TRY_ASSIGN(auto outputs, session.run(inputs, kOutputs));
    QD_TRY_ASSIGN(auto waveform, outputs.at(0).values<float>());
    return std::vector<float>(waveform.begin(), waveform.end());
}

}  // namespace

size_t chunk_end(std::span<const int64_t> ids, size_t start) {
    if (start + kMaxChunkIds >= ids.size()) return ids.size();
    // Scans back from the window's last id and keeps the space at the end of this chunk. With 600
    // ids and spaces at 100, 400 and 550, the scan starts at 509, stops at 400 and returns 401.
    // The check for p == start must come before the decrement: p is unsigned and would wrap when
    // start is 0.
    for (size_t p = start + kMaxChunkIds - 1;; --p) {
        if (ids[p] == kSpaceId) return p + 1;
        if (p == start) break;
    }
    return start + kMaxChunkIds;
}

// Clamps the request, divides by the pitch factor and clamps again, since the division can leave
// the range: 2.5 at pitch 0.9 becomes 2.0, then 2.22, then 2.0.
float model_speed(float requested, float pitch_factor) {
    return std::min(2.0f, std::max(0.5f, std::min(2.0f, std::max(0.5f, requested)) / pitch_factor));
}

std::vector<float> shape_chunk(std::span<const float> audio, expressive::Emotion style, uint32_t sample_rate,
                               std::string_view text) {
    std::vector<float> out = expressive::apply_pitch_shift(audio, style.pitch_factor());
    const size_t n = out.size();
    // The fade lasts 5 ms, 120 samples at 24000 Hz, or half of a shorter chunk so that the two
    // ramps cannot overlap. An empty chunk gives m = 0 and skips the loop.
    const size_t m = std::min<size_t>(sample_rate / 200, n / 2);
    for (size_t i = 0; i < m; ++i) {
        const float gain = static_cast<float>(i) / static_cast<float>(m);
        out[i] *= gain;
        out[n - 1 - i] *= gain;
    }
    expressive::apply_prosody_contour(out, sample_rate, text);
    expressive::apply_room_reflections(out, sample_rate, style.room_mix());
    return out;
}

common::Result<Utterance> Tts::prepare(std::string_view text, std::string_view language) const {
    Utterance u;
    auto [tagged, rest] = expressive::parse_emotion_tag(text);
    u.text = std::move(rest);
    // A tag beats the sentence's own cues, which beat the engine's default. Neutral from the
    // parser counts as no tag.
    if (tagged != expressive::Emotion::Neutral) {
        u.style = tagged;
    } else if (auto inferred = expressive::infer_sentence_emotion(u.text)) {
        u.style = *inferred;
    } else {
        u.style = emotion();
    }
    u.model_speed = model_speed(u.style.speed_factor() * speed_, u.style.pitch_factor());

    u.voice = voice_for_language(language);
    u.model_voice = voice_id(u.voice).value_or(0);

    if (language == "en") {
        // The first letter of the voice name picks both the lexicon and the date order, so 12/03
        // is December third for one voice and the twelfth of March for another.
        const bool british = u.voice.starts_with('b');
        const phonemize::Phonemizer& phonemizer = british ? state_->gb : state_->us;
        const std::string read = speech_notation::read_written_forms(
            u.text, british ? speech_notation::DateOrder::DayFirst : speech_notation::DateOrder::MonthFirst);
        u.phonemes = phonemizer.morvane_phonemes(speech_notation::for_speech(read));
    } else {
        QD_TRY_ASSIGN(const multilingual::G2p* g2p, state_->multilingual());
        QD_TRY_ASSIGN(u.phonemes, g2p->phonemes(u.text, language));
    }

    u.ids.reserve(u.phonemes.size());
    // Code points without an id are dropped silently. Text made up of nothing else fails below
    // instead of reaching the model empty.
    for (size_t pos = 0; pos < u.phonemes.size();) {
        char32_t c = common::next_code_point(u.phonemes, pos);
        if (c == U'g') c = U'\u0261';  // the model's symbol for g
        auto id = state_->vocab.find(c);
        if (id != state_->vocab.end()) u.ids.push_back(id->second);
    }
    if (u.ids.empty()) return common::fail("Could not pronounce this text");
    return u;
}

common::Result<Synthesis> Tts::synthesize(std::string_view text, std::string_view language,
                                          const std::atomic<bool>* cancel, PieceSink on_piece) const {
    const auto start = Clock::now();
    if (is_set(cancel)) return Synthesis{{}, 0, 0, sample_rate, true};

    // Voice and style are fixed here, so a set_voice() from another thread during the model runs
    // does not change this text.
    QD_TRY_ASSIGN(const Utterance u, prepare(text, language));

    // A failed synthesis releases the lock: the next sentence is tried again.
    common::MutexLock lock(state_->session_mutex);
    const VoiceStyle* style = nullptr;
    if (!state_->voices_dir.empty()) {
        QD_TRY_ASSIGN(style, state_->style_of(u.voice));
    }
    Synthesis out;
    out.sample_rate = sample_rate;
    bool delivered = false;
    try {
        const size_t count = u.ids.size();
        const size_t pause = static_cast<size_t>(static_cast<float>(sample_rate) * 0.1f);
        for (size_t s = 0, k = 0; s < count; ++k) {
            if (is_set(cancel)) break;
            const size_t e = chunk_end(u.ids, s);
            // The row is looked up by the chunk's length without its two frame ids. With no voices
            // directory the span stays empty and run_chunk() sends the voice index.
            const std::span<const float> row = style ? style->row_for(e - s) : std::span<const float>();
            QD_TRY_ASSIGN(auto audio, run_chunk(state_->session, std::span(u.ids).subspan(s, e - s), u, row));
            std::vector<float> shaped = shape_chunk(audio, u.style, sample_rate, u.text);

            // The breath goes out after the next chunk's model run has succeeded, so a failed run
            // leaves no breath dangling.
            if (k >= 1) {
                const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
                std::vector<float> breath = expressive::synthesize_breath(
                    sample_rate, kBreathMs, static_cast<uint64_t>(k) + static_cast<uint64_t>(nanos), u.style.breath_db());
                if (!breath.empty()) {
                    std::vector<float> piece(pause, 0.0f);
                    piece.insert(piece.end(), breath.begin(), breath.end());
                    out.samples.insert(out.samples.end(), piece.begin(), piece.end());
                    on_piece(piece);
                }
            }
            if (!shaped.empty() && !is_set(cancel)) {
                // Taken before the sink is called, so the sink's own time is not counted.
                if (!delivered) out.first_audio_ms = elapsed_ms(start);
                delivered = true;
                on_piece(shaped);
                out.samples.insert(out.samples.end(), shaped.begin(), shaped.end());
            }
            s = e;
        }
    } catch (const std::exception& e) {
        return common::fail("Voice engine unavailable", common::Error(e.what()));
    } catch (...) {
        return common::fail("Voice engine unavailable");
    }
    out.total_ms = elapsed_ms(start);
    if (!delivered) out.first_audio_ms = out.total_ms;
    out.cancelled = is_set(cancel);
    return out;
}

}  // namespace tts
