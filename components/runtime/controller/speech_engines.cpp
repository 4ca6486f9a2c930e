/*
 * Loads the two speech engines on parallel threads and runs the recognition and warm-up threads
 * that use them afterwards. In the recognition loop microphone messages arrive on the capture
 * channel, pass through one hold per turn and leave as transcript messages on the worker channel.
 * A Start has to come before the audio and End of its turn, since these are dropped when no hold
 * for that turn exists. Each long-lived thread owns its job, so the shared engines stay alive for
 * as long as it runs.
 */
#include "runtime/controller/speech_engines.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "common/thread_group.h"
#include "llm/client.h"
#include "runtime/controller/worker_thread.h"
#include "runtime/controller/workers.h"

namespace runtime::controller {

namespace {

using audio::mic::MicMsg;

constexpr std::chrono::milliseconds kCaptureWait{50};
constexpr float kMinSilenceSeconds = 0.35f;

// One loader's outcome, written by its thread before it ends.
template <class T>
struct LoaderOutcome {
    std::optional<common::Result<T>> result;  // none: the loader threw
};

// The thread keeps references to both arguments, so the caller must keep them alive until it has
// joined the thread. An exception is caught here because one leaving a thread function would end
// the process; it shows up as an empty result instead.
template <class T>
common::Result<std::thread> start_loader(const std::function<common::Result<T>()>& load, LoaderOutcome<T>& out) {
    return spawn_thread([&load, &out] {
        try {
            out.result.emplace(load());
        } catch (...) {
            out.result.reset();
        }
    });
}

class SpeechLoop {
public:
    explicit SpeechLoop(SpeechLoopJob& job) : job_(job) {}

    void run() {
        while (job_.running->load()) {
            // A message that audio() read too far is handled before the channel is read again,
            // which keeps the messages in order.
            std::optional<MicMsg> message = std::exchange(ahead_, std::nullopt);
            if (!message) {
                message = job_.capture.recv_for(kCaptureWait);
                if (!message) {
                    // No message can mean a timeout or a closed channel, and only the second ends
                    // the loop.
                    if (job_.capture.finished()) return;
                    continue;
                }
            }
            switch (message->kind) {
                case MicMsg::Kind::Start: start(message->turn); break;
                case MicMsg::Kind::Audio: audio(std::move(*message)); break;
                case MicMsg::Kind::End: finish(message->turn); break;
            }
        }
    }

private:
    void start(std::uint64_t turn) {
        // The tutor connection is warmed while the learner talks.
        auto warm = warm_ups_.start("tutor-warm-up", [tutor = job_.tutor] { run_tutor_warm_up(tutor); });
        // A failed warm-up is only logged; recognition of the turn goes on.
        if (!warm) std::fprintf(stderr, "The tutor warm-up did not start: %s\n", warm.error().display().c_str());

        // The old hold goes first, so that if creating the new one fails no earlier turn's buffer
        // is left to receive this turn's audio.
        hold_.reset();
        auto hold = stt::Hold::create(job_.recogniser, job_.settings);
        if (!hold) {
            job_.worker.send(worker_msgs::TranscriptionFailed{hold.error().display(), turn});
            return;
        }
        hold_.emplace(std::move(*hold));
        hold_turn_ = turn;
    }

    // Takes every audio message of the turn that is already waiting, so that
    // partial recognition runs once per batch rather than once per piece.
    void audio(MicMsg first) {
        const std::uint64_t turn = first.turn;
        std::vector<float> samples = std::move(first.samples);
        while (std::optional<MicMsg> next = job_.capture.try_recv()) {
            // The first message that does not belong to the batch has already left the channel, so
            // it is kept for the next pass of run().
            if (next->kind != MicMsg::Kind::Audio || next->turn != turn) {
                ahead_ = std::move(next);
                break;
            }
            samples.insert(samples.end(), next->samples.begin(), next->samples.end());
        }
        // Without a hold for this turn, as after a failed start, the batch is discarded.
        if (!hold_ || hold_turn_ != turn) return;
        // When the turn's End is already waiting, a partial transcript would be replaced at once
        // by the final one, so the samples are only added.
        if (ahead_ && ahead_->kind == MicMsg::Kind::End && ahead_->turn == turn) {
            hold_->push_before_finish(samples);
            return;
        }
        if (std::optional<std::string> partial = hold_->push(samples))
            job_.worker.send(worker_msgs::TranscriptPartial{std::move(*partial), turn});
    }

    void finish(std::uint64_t turn) {
        // An End without a matching hold sends no final transcript; after a failed start the
        // failure message has already gone out.
        if (!hold_ || hold_turn_ != turn) return;
        stt::HoldResult result = std::move(*hold_).finish();
        hold_.reset();
        job_.worker.send(worker_msgs::TranscriptFinal{std::move(result.text), turn});
    }

    SpeechLoopJob& job_;
    // Joined when the loop ends.
    common::ThreadGroup warm_ups_;
    // At most one message read ahead by audio().
    std::optional<MicMsg> ahead_;
    std::optional<stt::Hold> hold_;
    // Has a meaning only while hold_ is set.
    std::uint64_t hold_turn_ = 0;
};

}  // namespace

tts::TtsConfig voice_settings(const std::filesystem::path& voice_folder) {
    return tts::TtsConfig{voice_folder.string(), "af_heart", 4, 1.0f};
}

stt::VadSettings recogniser_settings(const std::filesystem::path& vad_model, std::string model_sha256) {
    return stt::VadSettings{vad_model, kMinSilenceSeconds, std::move(model_sha256)};
}

EngineLoaders engine_loaders(tts::TtsConfig voice, std::filesystem::path speech_models, stt::ModelDigests digests) {
    return EngineLoaders{
        .voice = [voice = std::move(voice)] { return tts::Tts::load(voice); },
        .recogniser = [folder = std::move(speech_models), digests = std::move(digests)] {
            return stt::Stt::load_from_folder(folder, kRecogniserThreads, digests);
        },
    };
}

common::Result<Engines> load_engines(EngineLoaders loaders) {
    LoaderOutcome<std::shared_ptr<tts::Tts>> voice;
    LoaderOutcome<std::shared_ptr<stt::Stt>> recogniser;
    QD_TRY_ASSIGN(std::thread voice_thread, start_loader(loaders.voice, voice));
    // The error is not returned at once: leaving while voice_thread is still joinable would end
    // the process, and that thread still writes to a local outcome.
    auto recogniser_thread = start_loader(loaders.recogniser, recogniser);
    voice_thread.join();
    if (!recogniser_thread) return common::fail(std::move(recogniser_thread).error());
    recogniser_thread->join();

    // The outer optional tells whether the loader threw, the inner result whether it reported an
    // error.
    if (!voice.result) return common::fail(std::string(kVoiceLoaderPanicked));
    if (!*voice.result) return common::fail(std::move(*voice.result).error());
    if (!recogniser.result) return common::fail(std::string(kRecogniserLoaderPanicked));
    if (!*recogniser.result) return common::fail(std::move(*recogniser.result).error());
    return Engines{std::move(**voice.result), std::move(**recogniser.result)};
}

void run_speech_recognition(SpeechLoopJob job) noexcept {
    run_guarded("speech-recognition loop", [&] { SpeechLoop(job).run(); });
}

common::Result<std::thread> start_speech_recognition(SpeechLoopJob job) {
    return spawn_thread([job = std::move(job)]() mutable { run_speech_recognition(std::move(job)); },
                        kSpeechRecognitionThread);
}

void run_prewarm(PrewarmJob job) noexcept {
    run_guarded("engine warm-up", [&] {
        (void)job.voice->prewarm();
        job.recogniser->prewarm();
        (void)job.tutor->warm();
    });
}

common::Result<std::thread> start_prewarm(PrewarmJob job) {
    return spawn_thread([job = std::move(job)]() mutable { run_prewarm(std::move(job)); }, kPrewarmThread);
}

}  // namespace runtime::controller
