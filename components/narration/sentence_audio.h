// What passes between the narration stream and its synthesis thread.
#pragma once

#include <cstddef>
#include <string>

#include "common/channel.h"
#include "common/result.h"

namespace runtime::narration {

// One sentence of the script, by its index in the script, for synthesis.
struct ScriptSentence {
    std::size_t index = 0;
    std::string text;
};

// A sentence whose audio file has been written.
struct SynthesizedSentence {
    std::string path;  // the WAV file's path, as bytes
    std::size_t index = 0;
    // The audio was made with the updated speech notation.
    bool notation = false;
};

// One result of the synthesis thread: a finished sentence, or the error that
// ended synthesis ("page too long", "Narration settings changed", ...).
using SentenceAudio = common::Result<SynthesizedSentence>;

using SentenceSender = common::Sender<ScriptSentence>;
using AudioReceiver = common::Receiver<SentenceAudio>;

}  // namespace runtime::narration
