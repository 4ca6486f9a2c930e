/*
 * Drives one streamed reply piece by piece on the streaming thread. Each piece is appended to the
 * script, the script is split again, and new sentences go to synthesis and into the live script.
 * Finished audio is then drained without waiting and recorded. ScriptStream carries all progress
 * between calls, and a false return ends the stream.
 */
#include "narration/script_piece_handler.h"

#include "answer/prompts/refusal.h"
#include "common/sentences.h"
#include "common/unicode.h"
#include "narration/audio_cache.h"
#include "narration/script.h"
#include "tts/tts.h"

namespace runtime::narration {

namespace {

// Sends the newly finished sentences; false when a refusal stopped it.
bool send_finished_sentences(ScriptStream& state) {
    std::string_view speakable = std::string_view(state.script).substr(0, speakable_script_len(state.script));
    std::vector<std::string> split = common::split_sentences(speakable);
    // The last sentence may still be growing, so it is always held back.
    if (split.size() < 2 || split.size() <= state.sent.size() + 1) return true;

    // Sending resumes at the first unsent index. With one sentence sent and four split, indexes 1
    // and 2 go out and 3 is held back.
    for (std::size_t i = state.sent.size(); i + 1 < split.size(); ++i) {
        if (answer::prompts::is_refusal_script(split[i])) {
            state.error = common::Error(std::string(kRefusalMessage));
            return false;
        }
        // A synthesis thread that has gone is not this stream's error.
        (void)state.sentences.send(ScriptSentence{i, split[i]});
        // The move must follow the send, which still needs the text. Appending here keeps each
        // position in sent equal to the sentence's index.
        state.sent.push_back(std::move(split[i]));
    }
    state.narration.with_live_script([&](LiveScript& live) {
        if (!live.sentences || live.page_id != state.page_id) return;
        live.sentences = state.sent;
        live.complete = false;
    });
    return true;
}

}  // namespace

common::Status record_audio(ScriptStream& state, const SynthesizedSentence& audio) {
    QD_TRY(record_sentence_audio(state.store, state.page_id, state.style, audio.index,
                                 tts::sentence_voice_key(state.voice_key, audio.notation), audio.path));
    // Reached only after the row is stored, because stream_script compares the size of this set
    // with the sentence count to decide when to stop waiting.
    state.recorded.insert(audio.index);
    if (audio.index == state.awaited_index && state.audio_ready) {
        // The callback is taken out and cleared before it runs, so it cannot fire a second time.
        auto ready = std::move(state.audio_ready);
        state.audio_ready = nullptr;
        ready();
    }
    return {};
}

bool handle_script_piece(ScriptStream& state, std::string_view piece) {
    state.script.append(piece);
    // A changed session stops the stream without setting an error; stream_script compares the
    // session itself and reports a cancellation.
    if (state.narration.session() != state.job_session) return false;

    if (!send_finished_sentences(state)) return false;

    // Only results already waiting; an empty or finished channel ends this.
    while (auto result = state.results.try_recv()) {
        if (!*result) {
            state.error = std::move(result->error());
            return false;
        }
        if (auto recorded = record_audio(state, **result); !recorded) {
            state.error = std::move(recorded.error());
            return false;
        }
    }
    return true;
}

common::Result<llm::StreamStats> stream_completion(const llm::Client& client,
                                                   const std::vector<llm::Message>& messages, std::uint32_t max_tokens,
                                                   const std::atomic<bool>& cancel, float temperature,
                                                   ScriptStream& state) {
    // The callback holds a reference, so the state must outlive this call.
    return client.stream_completion(messages, max_tokens, cancel, temperature,
                                    [&state](std::string_view piece) { return handle_script_piece(state, piece); });
}

}  // namespace runtime::narration
