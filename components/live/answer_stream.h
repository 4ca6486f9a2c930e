// Streaming one spoken answer: the speakable text goes to the answer speaker
// as it arrives, every finished sentence to the voice thread, and a diagram
// line is held back until its JSON object is complete and valid.
//
// The state belongs to the answerer, which speaks the rest of the reply and
// delivers a late diagram after the stream. The handler runs on the thread
// that runs the stream and takes no lock; the cancel flag is set from
// another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/speaker.h"
#include "llm/client.h"
#include "live/answer_record.h"

namespace runtime::live {

inline constexpr std::string_view kPageNotCovered = "The page doesn't cover";

struct AnswerStream {
    AnswerRecord& record;
    answer::Speaker& speaker;
    VoiceSender voice;
    const std::atomic<bool>& cancel;  // the answer's, also watched by the stream
    std::chrono::steady_clock::time_point start;  // taken just before the stream
    std::function<void(const std::string& sentence)> on_sentence;
    // The diagram JSON exactly as written, and the spoken text before the marker.
    std::function<void(const std::string& json, const std::string& spoken)> on_diagram;

    bool first_piece_pending = true;
    bool first_sentence_pending = true;
    std::size_t spoken_pos = 0;  // everything before it went to the speaker
    bool marker_seen = false;    // no later text is given to the speaker
    bool diagram_delivered = false;
    bool diagram_found = false;
};

// Hands one sentence on: to the sentence observer, into the record, then to
// the voice thread.
void dispatch_sentence(AnswerStream& state, std::string sentence);

// Gives speakable text to the speaker, unless it is done, and dispatches
// every sentence it releases.
void speak_text(AnswerStream& state, std::string_view text);

// Handles one piece; false stops the stream.
bool handle_answer_piece(AnswerStream& state, std::string_view piece);

// The stream with the handler above; a stop by the cancel flag is a success
// with `cancelled` set.
common::Result<llm::StreamStats> stream_completion(const llm::Client& client,
                                                   const std::vector<llm::Message>& messages, std::uint32_t max_tokens,
                                                   const std::atomic<bool>& cancel, float temperature,
                                                   AnswerStream& state);

}  // namespace runtime::live
