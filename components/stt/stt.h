// The offline speech recogniser: one sherpa-onnx offline recognizer over
// either the multilingual Whisper small files or the English Moonshine files
// of one folder, turning a stretch of 16000 Hz mono audio into text in one
// pass. Everything runs on the CPU.
//
// Thread safety: a loaded Stt is shared (std::shared_ptr) and `transcribe`
// may run on several threads at once; each call creates and releases its own
// stream, so calls share only the read-only recognizer.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "common/result.h"
#include "stt/model_files.h"

struct SherpaOnnxOfflineRecognizer;

namespace stt {

class Stt {
public:
    // Moonshine: "preprocess.onnx", "encode.int8.onnx",
    // "uncached_decode.int8.onnx", "cached_decode.int8.onnx", "tokens.txt".
    // Each file is checked in that order ("missing model file: {path}", or a
    // failed SHA-256 check when `digests` names it) before the library sees
    // any; a recognizer the library cannot create gives "failed to create
    // Moonshine recognizer" (with the library's reason as cause when it gave
    // one).
    static common::Result<std::shared_ptr<Stt>> load(const std::filesystem::path& folder, int threads,
                                                     const ModelDigests& digests = {});
    // Whisper small: "small-encoder.int8.onnx", "small-decoder.int8.onnx",
    // "small-tokens.txt", checked the same way; the language is left to the
    // model. A null recognizer gives "failed to create multilingual Whisper
    // recognizer".
    static common::Result<std::shared_ptr<Stt>> load_multilingual(const std::filesystem::path& folder, int threads,
                                                                  const ModelDigests& digests = {});
    // Whisper when "small-encoder.int8.onnx" in `folder` is a regular file,
    // Moonshine otherwise.
    static common::Result<std::shared_ptr<Stt>> load_from_folder(const std::filesystem::path& folder, int threads,
                                                                 const ModelDigests& digests = {});

    ~Stt();
    Stt(const Stt&) = delete;
    Stt& operator=(const Stt&) = delete;

    // The recognised text, trimmed of Unicode white space. Audio of fewer
    // than 1600 samples (100 ms) is not decoded and gives "", as does a
    // result the library cannot give or that does not read as its record.
    std::string transcribe(std::span<const float> samples) const;

    // One recognition of a second of quiet generated audio, so that the first
    // real question does not pay for the models' first run.
    void prewarm() const;

private:
    explicit Stt(const SherpaOnnxOfflineRecognizer* recognizer) : recognizer_(recognizer) {}
    std::string decode(std::span<const float> samples) const;

    const SherpaOnnxOfflineRecognizer* recognizer_;
};

}  // namespace stt
