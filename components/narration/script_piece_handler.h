// Streaming one page script: every finished sentence leaves for synthesis
// while the reply is still arriving, a refusal is turned away, readers of the
// page see the sentences so far, and audio files the synthesis thread has
// finished are recorded in the audio cache index.
//
// The state belongs to the caller, which prepares it for the page and
// finishes the work after the stream (the held-back last sentence, saving the
// script, results that come after the last piece). The handler runs on the
// thread that runs the stream and never waits for the synthesis thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "answer/prompts/mode.h"
#include "common/error.h"
#include "llm/client.h"
#include "narration/narration.h"
#include "narration/sentence_audio.h"
#include "store/store.h"

namespace runtime::narration {

inline constexpr std::string_view kRefusalMessage = "The tutor could not explain this page; please retry.";

struct ScriptStream {
    Narration& narration;         // its session number and live-script record
    std::uint64_t job_session;    // the session this page job started under
    std::int64_t page_id;         // the `page` row being explained
    SentenceSender sentences;     // to the synthesis thread
    AudioReceiver results;        // from the synthesis thread
    store::Store& store;          // the audio cache index
    answer::prompts::Mode style;  // its id is the mode of the audio rows
    std::string voice_key;        // the voice part of the audio cache key
    std::size_t awaited_index = 0;
    // Called once, when the awaited sentence's audio has been recorded.
    std::function<void()> audio_ready;

    std::string script;                // the reply so far
    std::vector<std::string> sent;     // sentences sent to synthesis; position = index
    std::set<std::size_t> recorded;    // sentences whose audio path was recorded
    std::optional<common::Error> error;  // why the handler stopped the stream
};

// Handles one piece; false stops the stream.
bool handle_script_piece(ScriptStream& state, std::string_view piece);

// Records the audio of a sentence the synthesis thread finished; also used
// by the caller for results that come after the last piece.
common::Status record_audio(ScriptStream& state, const SynthesizedSentence& audio);

// The stream with the handler above; a stop by the handler is a success with
// `cancelled` set, and its reason is in `state.error`.
common::Result<llm::StreamStats> stream_completion(const llm::Client& client,
                                                   const std::vector<llm::Message>& messages, std::uint32_t max_tokens,
                                                   const std::atomic<bool>& cancel, float temperature,
                                                   ScriptStream& state);

}  // namespace runtime::narration
