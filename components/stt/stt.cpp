/*
 * Loads a speech model through sherpa-onnx and turns audio into text with it. Each loader checks
 * its files, points a zeroed configuration at them and wraps the created recognizer in an Stt,
 * which owns it from then on. `transcribe` filters out short audio and absorbs exceptions, while
 * `decode` does the library calls in their fixed order: create a stream, give it the audio,
 * decode, read the JSON result. Loading reports errors through Result, but recognition reports a
 * failure only as an empty text.
 */
#include "stt/stt.h"

#include <nlohmann/json.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "common/unicode.h"
#include "stt/internal/sherpa_api.h"

namespace stt {

namespace {

constexpr int32_t kSampleRate = 16000;
constexpr size_t kMinimumSamples = 1600;

// The text of a result record {"text", "tokens", "timestamps", "durations"}.
std::string result_text(const char* json) {
    if (json == nullptr) return {};
    // With exceptions turned off, malformed JSON gives a discarded value, which is not an object
    // and so ends at the next check.
    nlohmann::json record = nlohmann::json::parse(json, nullptr, false);
    if (!record.is_object()) return {};
    auto text = record.find("text");
    if (text == record.end() || !text->is_string()) return {};
    // These lists may be absent, but one of another type marks the whole record as malformed and
    // its text is dropped.
    for (const char* member : {"tokens", "timestamps", "durations"}) {
        auto it = record.find(member);
        if (it != record.end() && !it->is_array()) return {};
    }
    return std::string(common::trim_unicode_whitespace(text->get_ref<const std::string&>()));
}

SherpaOnnxOfflineRecognizerConfig base_config(int threads) {
    SherpaOnnxOfflineRecognizerConfig config;
    // Clears every pointer and number, including the blocks of model families that are not used; a
    // leftover value there would count as set.
    std::memset(&config, 0, sizeof config);
    config.feat_config.sample_rate = kSampleRate;
    config.feat_config.feature_dim = 80;
    config.model_config.num_threads = threads;
    config.model_config.provider = "cpu";
    config.model_config.debug = 0;
    return config;
}

// The library throws (through its C functions) on a file ONNX Runtime cannot
// read; that is a failed creation here.
common::Result<const SherpaOnnxOfflineRecognizer*> create_recognizer(const SherpaOnnxOfflineRecognizerConfig& config,
                                                                     const char* failure) {
    const SherpaOnnxOfflineRecognizer* recognizer = nullptr;
    try {
        recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
    } catch (const std::exception& e) {
        return common::fail(failure, common::Error(e.what()));
    } catch (...) {
        return common::fail(failure);
    }
    if (recognizer == nullptr) return common::fail(failure);
    return recognizer;
}

}  // namespace

common::Result<std::shared_ptr<Stt>> Stt::load(const std::filesystem::path& folder, int threads,
                                               const ModelDigests& digests) {
    // The configuration keeps only `c_str()` pointers into these strings, so they have to be named
    // locals that live until `create_recognizer` returns.
    QD_TRY_ASSIGN(std::string preprocessor, check_model_file(folder, "preprocess.onnx", digests));
    QD_TRY_ASSIGN(std::string encoder, check_model_file(folder, "encode.int8.onnx", digests));
    QD_TRY_ASSIGN(std::string uncached, check_model_file(folder, "uncached_decode.int8.onnx", digests));
    QD_TRY_ASSIGN(std::string cached, check_model_file(folder, "cached_decode.int8.onnx", digests));
    QD_TRY_ASSIGN(std::string tokens, check_model_file(folder, "tokens.txt", digests));

    SherpaOnnxOfflineRecognizerConfig config = base_config(threads);
    config.model_config.moonshine.preprocessor = preprocessor.c_str();
    config.model_config.moonshine.encoder = encoder.c_str();
    config.model_config.moonshine.uncached_decoder = uncached.c_str();
    config.model_config.moonshine.cached_decoder = cached.c_str();
    config.model_config.tokens = tokens.c_str();
    QD_TRY_ASSIGN(auto recognizer, create_recognizer(config, "failed to create Moonshine recognizer"));
    // The constructor is private, which rules out std::make_shared. From here the Stt's destructor
    // releases the recognizer.
    return std::shared_ptr<Stt>(new Stt(recognizer));
}

common::Result<std::shared_ptr<Stt>> Stt::load_multilingual(const std::filesystem::path& folder, int threads,
                                                            const ModelDigests& digests) {
    QD_TRY_ASSIGN(std::string encoder, check_model_file(folder, "small-encoder.int8.onnx", digests));
    QD_TRY_ASSIGN(std::string decoder, check_model_file(folder, "small-decoder.int8.onnx", digests));
    QD_TRY_ASSIGN(std::string tokens, check_model_file(folder, "small-tokens.txt", digests));

    SherpaOnnxOfflineRecognizerConfig config = base_config(threads);
    config.model_config.whisper.encoder = encoder.c_str();
    config.model_config.whisper.decoder = decoder.c_str();
    config.model_config.whisper.language = "";
    config.model_config.whisper.task = "transcribe";
    config.model_config.tokens = tokens.c_str();
    QD_TRY_ASSIGN(auto recognizer, create_recognizer(config, "failed to create multilingual Whisper recognizer"));
    return std::shared_ptr<Stt>(new Stt(recognizer));
}

common::Result<std::shared_ptr<Stt>> Stt::load_from_folder(const std::filesystem::path& folder, int threads,
                                                           const ModelDigests& digests) {
    std::error_code ec;
    // With the error_code overload a failed look-up gives false instead of throwing, and the
    // Moonshine loader then reports what is missing.
    if (std::filesystem::is_regular_file(folder / "small-encoder.int8.onnx", ec))
        return load_multilingual(folder, threads, digests);
    return load(folder, threads, digests);
}

Stt::~Stt() { SherpaOnnxDestroyOfflineRecognizer(recognizer_); }

std::string Stt::transcribe(std::span<const float> samples) const {
    if (samples.size() < kMinimumSamples) return {};
    // Nothing thrown during decoding reaches the caller; silence and a failed decode look the same
    // from outside.
    try {
        return decode(samples);
    } catch (...) {
        return {};
    }
}

std::string Stt::decode(std::span<const float> samples) const {
    struct StreamFree {
        void operator()(const SherpaOnnxOfflineStream* stream) const { SherpaOnnxDestroyOfflineStream(stream); }
    };
    struct JsonFree {
        void operator()(const char* json) const { SherpaOnnxDestroyOfflineStreamResultJson(json); }
    };
    // The owning pointers release the stream and the JSON even when a later call throws. The JSON
    // is declared second and so goes first.
    std::unique_ptr<const SherpaOnnxOfflineStream, StreamFree> stream(SherpaOnnxCreateOfflineStream(recognizer_));
    if (!stream) return {};
    // The library takes an int32_t count, so samples beyond 2147483647 (about 37 hours) are left
    // out rather than wrapping to a negative length.
    const size_t n = std::min<size_t>(samples.size(), INT32_MAX);
    SherpaOnnxAcceptWaveformOffline(stream.get(), kSampleRate, samples.data(), static_cast<int32_t>(n));
    SherpaOnnxDecodeOfflineStream(recognizer_, stream.get());
    std::unique_ptr<const char, JsonFree> json(SherpaOnnxGetOfflineStreamResultAsJson(stream.get()));
    return result_text(json.get());
}

void Stt::prewarm() const {
    std::vector<float> audio(16000);
    // A sine of amplitude 0.01 at about 127 Hz (0.05 × 16000 / 2π). Its 16000 samples are well
    // above `kMinimumSamples`; a shorter buffer could be turned away before the model ran.
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = 0.01f * std::sin(0.05f * static_cast<float>(i));
    (void)transcribe(audio);
}

}  // namespace stt
