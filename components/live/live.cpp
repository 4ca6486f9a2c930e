/*
 * Runs one spoken answer from request to outcome. answer() starts the voice thread, streams the
 * tutor's reply through an AnswerStream so that sentences are spoken while it arrives, then speaks
 * what was held back, offers a diagram not yet delivered, flushes the speaker and waits for the
 * voice thread. The order matters: the held-back text must reach the speaker before its final
 * flush, and the recorded sentences are taken only after the last dispatch.
 */
#include "live/live.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "answer/prompts/language_prompt.h"
#include "answer/speaker.h"
#include "diagram/marker.h"
#include "live/answer_stream.h"
#include "live/voice_thread.h"

namespace runtime::live {

namespace {

constexpr float kAnswerTemperature = 0.3f;
constexpr std::uint32_t kUnboundedTokenLimit = 520;
constexpr std::uint32_t kMinTokenLimit = 400;
constexpr std::uint32_t kMaxTokenLimit = 1000;
constexpr std::string_view kVoiceStopped = "The tutor voice stopped unexpectedly. Please try again.";

answer::SpeakerOptions speaker_options(std::optional<std::uint32_t> word_limit) {
    answer::SpeakerOptions options;
    if (word_limit) options.word_cap = *word_limit;
    options.first_min_words = 3;
    options.first_max_words = 6;
    options.min_words = 8;
    options.max_words = 22;
    return options;
}

}  // namespace

std::uint32_t answer_token_limit(std::optional<std::uint32_t> word_limit) {
    if (!word_limit) return kUnboundedTokenLimit;
    // Computed in 64 bits so a huge word limit cannot wrap. 100 words give 460; 50 give 310,
    // raised to 400; 300 give 1060, cut to 1000.
    const std::uint64_t tokens = 3 * std::uint64_t{*word_limit} + 160;
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(tokens, kMinTokenLimit, kMaxTokenLimit));
}

Live::Live(std::shared_ptr<tts::Tts> voice, std::shared_ptr<audio::Mixer> mixer, std::shared_ptr<llm::Client> tutor)
    : voice_(std::move(voice)), mixer_(std::move(mixer)), tutor_(std::move(tutor)) {}

AnswerOutcome Live::answer(AnswerRequest request) const {
    AnswerOutcome outcome;
    const std::atomic<bool>& cancel = *request.cancel;

    // Optional so that it can be built inside the try block and still live until the end of the
    // answer.
    std::optional<VoiceThread> speaking;
    try {
        speaking.emplace(*mixer_, *voice_, cancel, request.turn);
    } catch (const std::system_error& e) {
        outcome.error = common::Error("spawn tts-live", common::Error(e.what())).display();
        return outcome;
    }

    const std::vector<llm::Message> messages = {
        llm::Message::system(fmt::format("{}\n{}", request.system, answer::prompts::language_prompt(voice_->language()))),
        llm::Message::user(std::move(request.user)),
    };
    AnswerRecord record;
    answer::Speaker speaker(speaker_options(request.word_limit));
    // Holds references to `record`, `speaker` and the cancel flag, so all three must outlive it.
    AnswerStream state{
        .record = record,
        .speaker = speaker,
        .voice = speaking->sender(),
        .cancel = cancel,
        .start = std::chrono::steady_clock::now(),
        .on_sentence = request.on_sentence,
        .on_diagram = request.on_diagram,
    };
    auto streamed = stream_completion(*tutor_, messages, answer_token_limit(request.word_limit), cancel,
                                      kAnswerTemperature, state);
    const bool stopped_by_cancel = streamed && streamed->cancelled;

    // Bytes held back as a possible marker that turned out to be text.
    const std::string& reply = record.reply;
    // Runs after a failed stream too, so the text that did arrive is still spoken.
    if (!state.marker_seen && !cancel.load() && reply.size() > state.spoken_pos) {
        std::string tail = reply.substr(state.spoken_pos);
        state.spoken_pos = reply.size();
        speak_text(state, tail);
    }

    diagram::SplitReply split = diagram::split_marker(reply);
    outcome.spoken = std::move(split.spoken);
    outcome.diagram = std::move(split.json);
    if (!streamed) outcome.error = common::learner_text(streamed.error(), "The tutor's answer failed");

    // A diagram that never validated is still the caller's to judge.
    if (!state.diagram_delivered && !outcome.error && !stopped_by_cancel && !cancel.load() && outcome.diagram &&
        request.on_diagram) {
        // Leaves diagram_delivered false, so after_diagram is not spoken for a diagram handed over
        // here.
        request.on_diagram(*outcome.diagram, outcome.spoken);
    }

    if (!cancel.load()) {
        // The speaker may still hold an unfinished last sentence; finish() releases it.
        // after_diagram follows, so it is the last thing said.
        for (std::string& sentence : speaker.finish()) dispatch_sentence(state, std::move(sentence));
        if (state.diagram_delivered && request.after_diagram) dispatch_sentence(state, *request.after_diagram);
    }

    VoiceEnd voice_end = speaking->finish();
    // The first failure wins: a tutor error hides a voice error, and both hide the general message
    // for a panic.
    if (!outcome.error && voice_end.error) outcome.error = std::move(voice_end.error);
    if (!outcome.error && voice_end.panicked) outcome.error = std::string(kVoiceStopped);

    outcome.sentences = std::move(record.spoken_sentences);
    return outcome;
}

}  // namespace runtime::live
