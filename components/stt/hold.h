// The push-to-talk buffer: the audio of one held question (16000 Hz mono),
// cut into pieces while the learner still speaks and each piece transcribed
// at once, so that at release only the audio after the last cut is left to
// decode. Pieces end where the Silero voice-activity detector finds a pause,
// or, after more than four seconds without one, at the quietest 20 ms near
// the end of the audio.
//
// Calling order per question: `create`, any number of `push`, at most one
// `push_before_finish`, then `finish`. Every call decodes synchronously on
// the caller's thread. A Hold belongs to one thread and takes no lock; only
// its recogniser is shared.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "stt/stt.h"

struct SherpaOnnxVoiceActivityDetector;

namespace stt {

struct VadSettings {
    // The Silero voice-activity model file.
    std::filesystem::path model_path;
    // Seconds of silence that end a speech segment.
    float min_silence = 0.35f;
    // Expected SHA-256 (hex) of the model file; empty: the file is only
    // looked for.
    std::string model_sha256;
};

struct HoldResult {
    std::string text;  // the final transcript, not yet cleaned
};

// The segment texts, then `tail` when not empty, joined by single spaces.
std::string join_segments(const std::vector<std::string>& segments, const std::string& tail);

// Four or more one-letter words in a row, words being the runs of ASCII
// letters (anything else separates them).
bool has_spelled_run(const std::string& text);
// Of the joined pieces (`candidate`) and one decode of the whole question
// (`whole`), the text to keep: a spelled run the whole text lacks keeps the
// candidate; otherwise the word counts decide.
std::string choose_whole_text(std::string candidate, std::string whole);

class Hold {
public:
    // Fails with "failed to create Silero VAD" (with the file check's error
    // as cause when the model file is missing or fails its SHA-256 check).
    static common::Result<Hold> create(std::shared_ptr<const Stt> recogniser, const VadSettings& settings);

    Hold(Hold&&) noexcept;
    Hold& operator=(Hold&&) noexcept;
    ~Hold();

    // Adds a batch (any length); gives a new partial transcript (the whole
    // question so far) when one was made.
    std::optional<std::string> push(std::span<const float> batch);
    // Adds the last batch of the question.
    void push_before_finish(std::span<const float> batch);
    // The final transcript; releases the detector and the recogniser share.
    HoldResult finish() &&;

private:
    struct DetectorFree {
        void operator()(const SherpaOnnxVoiceActivityDetector* detector) const;
    };

    Hold(std::shared_ptr<const Stt> recogniser, const SherpaOnnxVoiceActivityDetector* detector);

    std::optional<std::string> advance(std::span<const float> batch, bool partial_mode);
    std::string transcribe(size_t begin, size_t end) const;
    std::string whole_pass(std::string candidate) const;

    std::vector<float> samples_;
    std::vector<std::string> segments_;
    std::string partial_;
    std::shared_ptr<const Stt> recogniser_;
    std::unique_ptr<const SherpaOnnxVoiceActivityDetector, DetectorFree> detector_;
    size_t fed_ = 0;
    size_t done_ = 0;
    size_t last_partial_at_ = 0;
};

}  // namespace stt
