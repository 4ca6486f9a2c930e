/*
 * Separates a streamed reply into speech and a diagram. handle_answer_piece appends each piece to
 * the record and passes on the bytes that cannot belong to a marker; speak_text turns them into
 * sentences and dispatch_sentence hands those out. Once the marker is seen, speech stops and the
 * JSON is tried again on each piece until it is delivered or the answer is cancelled.
 */
#include "live/answer_stream.h"

#include "diagram/marker.h"
#include "diagram/parse.h"

namespace runtime::live {

void dispatch_sentence(AnswerStream& state, std::string sentence) {
    if (state.first_sentence_pending) {
        state.record.page_not_covered = sentence.starts_with(kPageNotCovered);
        state.first_sentence_pending = false;
    }
    if (state.on_sentence) state.on_sentence(sentence);
    // Recorded before the send, which moves the string away.
    state.record.spoken_sentences.push_back(sentence);
    // A voice thread that has gone is not this stream's error.
    (void)state.voice.send(std::move(sentence));
}

void speak_text(AnswerStream& state, std::string_view text) {
    if (state.speaker.done()) return;
    for (std::string& sentence : state.speaker.push(text)) dispatch_sentence(state, std::move(sentence));
}

bool handle_answer_piece(AnswerStream& state, std::string_view piece) {
    if (state.first_piece_pending) {
        std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - state.start;
        state.record.first_piece_ms = elapsed.count();
        state.first_piece_pending = false;
    }
    std::string& reply = state.record.reply;
    reply.append(piece);

    if (!state.marker_seen) {
        std::size_t end = diagram::safe_speak_len(reply);
        // A partial marker such as "@@DIA" only holds `end` back; the whole marker ends speech for
        // good.
        if (std::string_view(reply).substr(end).starts_with(diagram::kMarker)) state.marker_seen = true;
        if (end > state.spoken_pos) {
            std::string text = reply.substr(state.spoken_pos, end - state.spoken_pos);
            // Advances even when the speaker is done, so text past the word cap is dropped, not
            // kept for later.
            state.spoken_pos = end;
            speak_text(state, text);
        }
    }

    bool cancelled = state.cancel.load(std::memory_order_relaxed);
    if (state.marker_seen && !state.diagram_delivered && !cancelled) {
        diagram::SplitReply split = diagram::split_marker(reply);
        if (split.json && diagram::parse(*split.json)) {
            if (state.on_diagram) state.on_diagram(*split.json, split.spoken);
            state.diagram_delivered = true;
            state.diagram_found = true;
        }
    }
    // Read again because a callback may have set the flag during this piece.
    return !state.cancel.load(std::memory_order_relaxed);
}

common::Result<llm::StreamStats> stream_completion(const llm::Client& client,
                                                   const std::vector<llm::Message>& messages, std::uint32_t max_tokens,
                                                   const std::atomic<bool>& cancel, float temperature,
                                                   AnswerStream& state) {
    return client.stream_completion(messages, max_tokens, cancel, temperature,
                                    [&state](std::string_view piece) { return handle_answer_piece(state, piece); });
}

}  // namespace runtime::live
