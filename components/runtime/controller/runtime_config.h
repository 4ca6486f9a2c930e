// What opening a study session takes: where the library, the narration
// audio cache and the speech models are, the tutor connection, and the
// voice and talk key to start with. The study session commands fill it from
// the application's data folder; every path is absolute by then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "stt/model_files.h"

namespace runtime::controller {

struct RuntimeConfig {
    // The library database "study.sqlite3", opened with recovery.
    std::string db_path;
    // The folder "audio" of the narration audio cache.
    std::string audio_dir;
    // The voice model folder "models/morvane".
    std::string tts_model_dir;
    // "models/whisper-multilingual": the Whisper small files or the English
    // Moonshine files.
    std::string stt_model_dir;
    // "models/silero_vad.onnx".
    std::string vad_model;
    // The learner's API key, or the signed-in session's access token.
    std::string api_key;
    // The chat-completions base, or the hosted tutor gateway when signed in.
    std::string base_url;
    // The learner's model (the window's, else OPENAI_MODEL), "gpt-4o-mini"
    // by default and when signed in.
    std::string model = "gpt-4o-mini";
    // Replaced by the stored voice when the learner chose one.
    std::string voice = "af_heart";
    // The backend's public key, only when signed in.
    std::optional<std::string> gateway_key;
    // The first talk-key code; replaced from the settings.
    std::uint32_t hotkey_vk = 120;
    // The second talk-key code; opening always makes it 0.
    std::uint32_t hotkey_vk2 = 0;
    // The session starts for a signed-in account, whose library may start
    // empty when it cannot be recovered (the cloud copy restores it).
    bool has_account = false;

    // The ONNX Runtime library the voice loads; empty leaves the choice to
    // the runtime loader (ORT_DYLIB_PATH, then the default name).
    std::string inference_library;
    // Expected SHA-256 digests of the recogniser's files, by file name; a
    // file without one is only looked for.
    stt::ModelDigests stt_digests;
    // Expected SHA-256 of the voice-activity model; empty: only looked for.
    std::string vad_sha256;
};

}  // namespace runtime::controller
