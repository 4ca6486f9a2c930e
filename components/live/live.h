// runtime::live::Live, the tutor's spoken answers: one tutor request is
// streamed, cut into sentences while it arrives and spoken on the mixer's
// answer lane by a "tts-live" thread per answer; a diagram line at the end
// of the reply is kept out of the speech and handed to the caller. Fixed
// texts (confirmations, cues) are spoken on the same lane, translated first
// when the voice speaks another language than English.
//
// Thread-safety: a Live holds only the session's shared voice, mixer and
// tutor client and no state of its own, so any number of threads may call
// it at once; they meet only in those engines (syntheses take turns on the
// voice's lock, the answer lane plays pieces in queuing order).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/mixer.h"
#include "common/result.h"
#include "llm/client.h"
#include "tts/tts.h"

namespace runtime::live {

// The mixer lane of the tutor's voice.
inline constexpr std::uint8_t kAnswerLane = 1;

struct AnswerRequest {
    // The most words the reply may speak; none leaves it unbounded.
    std::optional<std::uint32_t> word_limit;
    std::string system;
    std::string user;
    // Once set, streaming, speaking and every callback stop.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    // Carried by every audio piece queued for this answer.
    std::uint64_t turn = 0;
    // Once per sentence, in speaking order.
    std::function<void(const std::string& sentence)> on_sentence;
    // At most once: the diagram JSON as written, and the spoken text before
    // the marker.
    std::function<void(const std::string& json, const std::string& spoken)> on_diagram;
    // Spoken as one more sentence when a valid diagram arrived while the
    // reply streamed.
    std::optional<std::string> after_diagram;
};

struct AnswerOutcome {
    // The reply without the diagram marker and what follows it.
    std::string spoken;
    // Every sentence handed to the voice, in order, after_diagram included.
    std::vector<std::string> sentences;
    // The first failure as the learner is told it (a tutor failure without
    // its technical causes); none on success and on cancellation.
    std::optional<std::string> error;
    // The JSON object after the marker, unvalidated.
    std::optional<std::string> diagram;
};

// The completion-token limit of an answer: 3 n + 160 for a word limit n,
// clamped to 400..1000; 520 without a limit.
std::uint32_t answer_token_limit(std::optional<std::uint32_t> word_limit);

class Live {
public:
    Live(std::shared_ptr<tts::Tts> voice, std::shared_ptr<audio::Mixer> mixer, std::shared_ptr<llm::Client> tutor);

    // Streams the reply and speaks it as it arrives. Returns once every
    // sentence has been synthesised and queued (audio may still be playing)
    // and the speaking thread has ended; callbacks run on the calling thread.
    AnswerOutcome answer(AnswerRequest request) const;

    // Speaks `text` clause by clause on the answer lane and returns once all
    // of it is queued; a set `cancel` ends it early, which is no error.
    common::Status say_until_cancelled(std::string_view text, std::uint64_t turn,
                                       const std::atomic<bool>& cancel) const;

    tts::Tts& voice() const { return *voice_; }
    audio::Mixer& mixer() const { return *mixer_; }
    const llm::Client& tutor() const { return *tutor_; }

private:
    std::shared_ptr<tts::Tts> voice_;
    std::shared_ptr<audio::Mixer> mixer_;
    std::shared_ptr<llm::Client> tutor_;
};

}  // namespace runtime::live
