// What a loaded voice engine holds: the pronunciation engines, the model's
// vocabulary and session, and the default speaking style, each lock beside
// what it guards.
#pragma once

#include <mutex>
#include <utility>

#include "onnx/runtime.h"
#include "tts/expressive/emotion.h"
#include "tts/internal/multilingual/g2p.h"
#include "tts/internal/phonemize/phonemizer.h"
#include "tts/tts.h"

namespace tts {

struct Tts::State {
    State(multilingual::G2p g2p, phonemize::Phonemizer us, phonemize::Phonemizer gb, Vocab vocab,
          onnx::Session session)
        : g2p(std::move(g2p)), us(std::move(us)), gb(std::move(gb)), vocab(std::move(vocab)),
          session(std::move(session)) {}

    multilingual::G2p g2p;
    phonemize::Phonemizer us;
    phonemize::Phonemizer gb;
    Vocab vocab;
    std::mutex session_mutex;
    onnx::Session session;  // guarded by session_mutex
    std::mutex emotion_mutex;
    expressive::Emotion emotion = expressive::Emotion::WarmTeacher;  // guarded by emotion_mutex
};

}  // namespace tts
