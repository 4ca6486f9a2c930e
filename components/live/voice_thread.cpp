/*
 * Speaks one answer on a thread of its own. The constructor keeps the sending half of a fresh
 * channel and moves the receiving half into the thread, which synthesises sentence after sentence
 * and passes the audio to the mixer. The outcome is left in end_, which finish() reads after
 * joining, so the two threads need no lock for it.
 */
#include "live/voice_thread.h"

#include <pthread.h>

#include <span>
#include <utility>

#include <fmt/format.h>

#include "live/live.h"

namespace runtime::live {

std::optional<std::string> speak_sentences(const common::Receiver<std::string>& sentences, audio::Mixer& mixer,
                                           const tts::Tts& voice, const std::atomic<bool>& cancel,
                                           std::uint64_t turn) {
    // Cleared again after the loop; the thread's catch block clears it when an exception skips
    // that line.
    mixer.set_expecting(kAnswerLane, true);
    bool received = false;
    bool queued_audio = false;
    std::optional<common::Error> failure;
    while (std::optional<std::string> sentence = sentences.recv()) {
        // Fixed before synthesis, so it stays true for every piece of the first sentence.
        const bool first = !received;
        received = true;
        if (cancel.load()) break;
        std::optional<common::Error> play_failure;
        auto queue_piece = [&](std::span<const float> piece) {
            // The voice still hands over a breath after the flag is set.
            if (piece.empty() || play_failure || cancel.load()) return;
            auto queued = mixer.play(kAnswerLane, turn, first, piece, voice.sample_rate);
            if (!queued) {
                // The callback returns nothing, so a refused piece is noted here and picked up
                // once synthesis returns.
                play_failure = std::move(queued).error();
                return;
            }
            queued_audio = true;
        };
        auto spoken = voice.synthesize_with(*sentence, voice.language(), &cancel, queue_piece);
        if (!spoken) failure = std::move(spoken).error();
        else if (play_failure) failure = std::move(play_failure);
        if (failure) break;
    }
    mixer.set_expecting(kAnswerLane, false);

    if (failure) return fmt::format("Could not speak the tutor's answer: {}", failure->display());
    // Silence is an error only if a sentence arrived and nobody cancelled; an answer without
    // sentences ends normally.
    if (cancel.load() || !received || queued_audio) return std::nullopt;
    return "The tutor generated an answer, but the voice produced no audio. Please try again.";
}

VoiceThread::VoiceThread(audio::Mixer& mixer, const tts::Tts& voice, const std::atomic<bool>& cancel,
                         std::uint64_t turn)
    : VoiceThread(common::make_channel<std::string>(), mixer, voice, cancel, turn) {}

VoiceThread::VoiceThread(std::pair<VoiceSender, common::Receiver<std::string>> channel, audio::Mixer& mixer,
                         const tts::Tts& voice, const std::atomic<bool>& cancel, std::uint64_t turn)
    : sender_(std::move(channel.first)) {
    thread_ = std::thread([this, receiver = std::move(channel.second), &mixer, &voice, &cancel, turn]() mutable {
        pthread_setname_np(pthread_self(), "tts-live");
        // The receiver goes with the body, so sends fail as soon as it ends.
        common::Receiver<std::string> sentences = std::move(receiver);
        try {
            end_.error = speak_sentences(sentences, mixer, voice, cancel, turn);
        } catch (...) {
            mixer.set_expecting(kAnswerLane, false);
            end_.panicked = true;
        }
    });
}

VoiceThread::~VoiceThread() {
    if (thread_.joinable()) finish();
}

VoiceEnd VoiceThread::finish() {
    // Must come before the join: with the channel open, recv() could wait forever and so would
    // join().
    sender_.close();
    if (thread_.joinable()) thread_.join();
    return end_;
}

}  // namespace runtime::live
