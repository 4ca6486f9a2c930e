// The "tts-live" thread of one answer: it takes the answer's sentences from
// the voice channel in order, synthesises each and queues every audio piece
// on the answer lane the moment it exists. Internal to the live answerer.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "audio/mixer.h"
#include "common/channel.h"
#include "live/answer_record.h"
#include "tts/tts.h"

namespace runtime::live {

struct VoiceEnd {
    // Why speaking failed, for the learner; none when it did not.
    std::optional<std::string> error;
    // The thread ended by an exception.
    bool panicked = false;
};

// The thread's body: speaks until the channel is closed and empty, the
// cancel flag is found set, or a sentence cannot be spoken.
std::optional<std::string> speak_sentences(const common::Receiver<std::string>& sentences, audio::Mixer& mixer,
                                           const tts::Tts& voice, const std::atomic<bool>& cancel,
                                           std::uint64_t turn);

// Owns one running "tts-live" thread and the sending side of its channel.
// The references must outlive the object; it joins the thread when dropped.
class VoiceThread {
public:
    // Throws std::system_error when no thread can be started.
    VoiceThread(audio::Mixer& mixer, const tts::Tts& voice, const std::atomic<bool>& cancel, std::uint64_t turn);
    ~VoiceThread();
    VoiceThread(const VoiceThread&) = delete;
    VoiceThread& operator=(const VoiceThread&) = delete;

    // Where the sentences go; sending fails once the thread has ended.
    const VoiceSender& sender() const { return sender_; }

    // Closes the channel, waits for the thread to speak what is queued and
    // end, and says how it ended. Call once.
    VoiceEnd finish();

private:
    VoiceThread(std::pair<VoiceSender, common::Receiver<std::string>> channel, audio::Mixer& mixer,
                const tts::Tts& voice, const std::atomic<bool>& cancel, std::uint64_t turn);

    VoiceSender sender_;
    VoiceEnd end_;
    std::thread thread_;
};

}  // namespace runtime::live
