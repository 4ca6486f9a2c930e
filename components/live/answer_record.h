// What the live answerer keeps about one spoken answer while it streams.
#pragma once

#include <string>
#include <vector>

#include "common/channel.h"

namespace runtime::live {

struct AnswerRecord {
    std::string reply;                          // every streamed piece, appended
    std::vector<std::string> spoken_sentences;  // every sentence handed to the voice, in order
    double first_piece_ms = 0;                  // from the answer's start; 0 until a piece came
    bool page_not_covered = false;              // the first spoken sentence said so
};

// Sentences to the "tts-live" thread, which speaks them in order. Sending
// fails only once that thread has ended.
using VoiceSender = common::Sender<std::string>;

}  // namespace runtime::live
