// What a loaded voice engine holds: the pronunciation engines, the model's
// vocabulary and session, the voices' style tables, and the default
// speaking style, each lock beside what it guards.
//
// The Hindi, Spanish and French pronunciation asset is a large JSON tree;
// it is read on the first sentence in one of those languages, so that a
// voice speaking English starts without it.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/mutex.h"
#include "onnx/runtime.h"
#include "tts/expressive/emotion.h"
#include "tts/internal/multilingual/g2p.h"
#include "tts/internal/phonemize/phonemizer.h"
#include "tts/internal/voice_style.h"
#include "tts/tts.h"

namespace tts {

struct Tts::State {
    State(phonemize::Phonemizer us, phonemize::Phonemizer gb, Vocab vocab, onnx::Session session,
          std::filesystem::path voices_dir)
        : us(std::move(us)), gb(std::move(gb)), vocab(std::move(vocab)), session(std::move(session)),
          voices_dir(std::move(voices_dir)) {}

    // The built-in multilingual pronunciation, loaded on first use.
    common::Result<const multilingual::G2p*> multilingual();

    // The voice's style table, read from its file on first use.
    common::Result<const VoiceStyle*> style_of(const std::string& voice) QD_REQUIRES(session_mutex);

    std::once_flag g2p_once;
    std::optional<common::Result<multilingual::G2p>> g2p;  // set once, through g2p_once
    phonemize::Phonemizer us;
    phonemize::Phonemizer gb;
    Vocab vocab;
    common::Mutex session_mutex;
    onnx::Session session QD_GUARDED_BY(session_mutex);
    // Empty when the model takes a voice index; else the folder of the
    // voices' style files.
    std::filesystem::path voices_dir;
    std::map<std::string, VoiceStyle, std::less<>> styles QD_GUARDED_BY(session_mutex);
    common::Mutex emotion_mutex;
    expressive::Emotion emotion QD_GUARDED_BY(emotion_mutex) = expressive::Emotion::WarmTeacher;
};

}  // namespace tts
