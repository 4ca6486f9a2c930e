// The study session's speech engines and its two long-lived threads: the
// voice and the recogniser are loaded side by side when the session opens;
// "speech-recognition" turns the microphone's push-to-talk audio into
// partial and final transcripts; "runtime-prewarm" runs the engines and the
// tutor connection once so that the first question is answered quickly.
//
// Thread-safety: the loaded engines are shared by reference count and are
// themselves safe to use from several threads. The speech-recognition thread
// owns its push-to-talk buffer; it shares only the recogniser, the tutor
// client and the running flag, and reports through the worker channel.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "audio/mic/message.h"
#include "common/channel.h"
#include "common/result.h"
#include "runtime/controller/worker_msg.h"
#include "stt/hold.h"
#include "stt/model_files.h"
#include "stt/stt.h"
#include "tts/tts.h"

namespace llm {
class Client;
}

namespace runtime::controller {

inline constexpr std::string_view kSpeechRecognitionThread = "speech-recognition";
inline constexpr std::string_view kPrewarmThread = "runtime-prewarm";
inline constexpr std::string_view kVoiceLoaderPanicked = "TTS model loader panicked";
inline constexpr std::string_view kRecogniserLoaderPanicked = "speech recognition model loader panicked";
inline constexpr int kRecogniserThreads = 4;
// The recogniser's file that selects the multilingual Whisper set.
inline constexpr std::string_view kMultilingualEncoder = "small-encoder.int8.onnx";

// "af_heart", 4 threads, speed 1.0, from the voice model folder.
tts::TtsConfig voice_settings(const std::filesystem::path& voice_folder);
// The voice-activity model with a minimum silence of 0.35 s.
stt::VadSettings recogniser_settings(const std::filesystem::path& vad_model, std::string model_sha256 = {});

struct Engines {
    std::shared_ptr<tts::Tts> voice;
    std::shared_ptr<stt::Stt> recogniser;
};

// The two loaders, each run on a thread of its own.
struct EngineLoaders {
    std::function<common::Result<std::shared_ptr<tts::Tts>>()> voice;
    std::function<common::Result<std::shared_ptr<stt::Stt>>()> recogniser;
};

// tts::Tts::load with the settings; the multilingual recogniser with 4
// threads when the folder holds "small-encoder.int8.onnx" as a file, the
// English one otherwise.
EngineLoaders engine_loaders(tts::TtsConfig voice, std::filesystem::path speech_models,
                             stt::ModelDigests digests = {});

// Runs both loaders at once and returns when both have ended. The voice's
// result is looked at first, so its error wins; a loader that throws gives
// "TTS model loader panicked" or "speech recognition model loader
// panicked"; a loader thread that cannot start gives "failed to spawn
// thread".
common::Result<Engines> load_engines(EngineLoaders loaders);

struct SpeechLoopJob {
    common::Receiver<audio::mic::MicMsg> capture;
    common::Sender<WorkerMsg> worker;
    stt::VadSettings settings;
    // Cleared by the session when it shuts down; the loop looks at least
    // every 50 ms.
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<const llm::Client> tutor;
    std::shared_ptr<const stt::Stt> recogniser;
};

// The loop of "speech-recognition": per turn a new buffer at Start, the
// audio of the turn batched, partial transcripts as they come, one final
// transcript at End. Ends when the running flag is clear or the capture
// channel has closed.
void run_speech_recognition(SpeechLoopJob job) noexcept;
// Starts the loop on the thread "speech-recognition".
common::Result<std::thread> start_speech_recognition(SpeechLoopJob job);

struct PrewarmJob {
    std::shared_ptr<tts::Tts> voice;
    std::shared_ptr<const stt::Stt> recogniser;
    std::shared_ptr<const llm::Client> tutor;
};

// One warm-up of the voice, the recogniser and the tutor connection, in this
// order; errors are dropped.
void run_prewarm(PrewarmJob job) noexcept;
// Starts it on the thread "runtime-prewarm".
common::Result<std::thread> start_prewarm(PrewarmJob job);

}  // namespace runtime::controller
