// Opening a study session, step by step: the library and its stored
// preferences, the output, the two engines loaded side by side, the tutor
// client, the answerer and the narration pipeline, the microphone, the talk
// key and the two long-lived threads. A failing step returns its error; the
// half-built runtime is then shut down and released.
#include "runtime/controller/study_runtime.h"

#include <utility>

#include "audio/mic/mic.h"
#include "audio/mixer.h"
#include "input/hotkey.h"
#include "llm/client.h"
#include "runtime/controller/speech_engines.h"
#include "runtime/controller/stored_preferences.h"
#include "runtime/library.h"
#include "live/live.h"
#include "stt/stt.h"
#include "tts/tts.h"

namespace runtime::controller {

namespace {

constexpr const char* kReasoningEffort = "none";

}  // namespace

StudyRuntime::StudyRuntime() : StudyRuntime(common::make_channel<WorkerMsg>()) {}

// The pair arrives by value, and each end is moved out of it into its own member.
StudyRuntime::StudyRuntime(std::pair<common::Sender<WorkerMsg>, common::Receiver<WorkerMsg>> channel)
    : worker_sender_(std::move(channel.first)), worker_receiver_(std::move(channel.second)) {}

// Also the clean-up path of a failed open, where parts not yet made are still null.
StudyRuntime::~StudyRuntime() { shutdown(); }

// QD_TRY_ASSIGN returns the step's error at once. Settings that settle_preferences has already
// written are not rolled back by that.
common::Result<std::unique_ptr<StudyRuntime>> StudyRuntime::open(RuntimeConfig config) {
    std::unique_ptr<StudyRuntime> runtime(new StudyRuntime());

    runtime->library_database_path_ = config.db_path;
    QD_TRY_ASSIGN(store::Store library, store::Store::open_with_recovery(config.db_path, config.has_account));
    library.set_language_detector(importer_language_detector());
    runtime->library_ = std::make_shared<SharedStore>(std::move(library));

    {
        std::lock_guard lock(runtime->library_->mutex);
        // The configured voice is passed as a copy and replaced by the settled one, so from here
        // on the config holds the values the session really uses.
        QD_TRY_ASSIGN(SessionPreferences settled, settle_preferences(runtime->library_->store, config.voice));
        config.voice = std::move(settled.voice);
        config.hotkey_vk = settled.hotkey_vk;
        config.hotkey_vk2 = 0;
    }
    // Copied from the config after settling, so talk_key reports the repaired code: a stored code
    // that cannot be used does not reach this field.
    runtime->hotkey_vk_ = config.hotkey_vk;
    runtime->hotkey_vk2_ = config.hotkey_vk2;

    QD_TRY_ASSIGN(runtime->mixer_, audio::Mixer::open_default());

    tts::TtsConfig voice = voice_settings(config.tts_model_dir);
    voice.voice = config.voice;
    voice.inference_library = config.inference_library;
    QD_TRY_ASSIGN(Engines engines,
                  load_engines(engine_loaders(std::move(voice), config.stt_model_dir, config.stt_digests)));
    // The session takes over the engine handles here, before the answerer, the pipeline and the
    // two threads are given copies of them.
    runtime->voice_ = std::move(engines.voice);
    runtime->recogniser_ = std::move(engines.recogniser);

    runtime->tutor_ = std::make_shared<llm::Client>(
        llm::Config{config.base_url, config.api_key, config.model, kReasoningEffort, config.gateway_key});

    runtime->answerer_ = std::make_shared<live::Live>(runtime->voice_, runtime->mixer_, runtime->tutor_);
    runtime->narration_ =
        std::make_shared<narration::Narration>(runtime->voice_, runtime->mixer_, runtime->tutor_, config.audio_dir);
    runtime->audio_cache_folder_ = config.audio_dir;

    // Captured audio bypasses the worker channel: the microphone gets the sending end, and the
    // receiving end moves into the speech loop, which reports through worker_sender_.
    auto [capture_sender, capture_receiver] = common::make_channel<audio::mic::MicMsg>();
    QD_TRY_ASSIGN(runtime->microphone_, audio::mic::Mic::open_with_reference(std::move(capture_sender)));

    runtime->talk_key_ = input::macos::Hotkey::start([mixer = runtime->mixer_](std::uint64_t turn) { mixer->duck(turn); });

    // Shared ownership keeps the flag valid for the loop as well as for the session that lowers
    // it.
    runtime->recognition_running_ = std::make_shared<std::atomic<bool>>(true);
    SpeechLoopJob loop{std::move(capture_receiver),
                       runtime->worker_sender_,
                       recogniser_settings(config.vad_model, config.vad_sha256),
                       runtime->recognition_running_,
                       runtime->tutor_,
                       runtime->recogniser_};
    QD_TRY_ASSIGN(std::thread recognition, start_speech_recognition(std::move(loop)));
    // Handed over before the prewarm start can return an error, so shutdown joins the recognition
    // thread in that case too.
    runtime->worker_threads_.adopt(std::move(recognition));
    QD_TRY_ASSIGN(std::thread prewarm, start_prewarm({runtime->voice_, runtime->recogniser_, runtime->tutor_}));
    runtime->worker_threads_.adopt(std::move(prewarm));

    runtime->job_flags_ = std::make_shared<JobFlags>();
    // Both begin as false, meaning not cancelled. They are shared pointers so that a worker can
    // keep the flag it started with even if the session replaces its own.
    runtime->narration_cancel_ = std::make_shared<std::atomic<bool>>(false);
    runtime->answer_cancel_ = std::make_shared<std::atomic<bool>>(false);
    runtime->exchanges_ = std::make_shared<AnswerHistory>();
    return runtime;
}

}  // namespace runtime::controller
