/*
 * Builds the settings a session starts from in their personal form, with the given credential and
 * the personal endpoint and model. For a signed-in start, the caller then replaces the endpoint
 * with `tutor_gateway_url()` and sets the gateway key and model.
 */
#include "commands/study/runtime_config.h"

#include "backend_config.h"
#include "llm/client.h"

#ifndef QUORINDEL_BACKEND_URL
// Applies only when the build does not define its own address.
#define QUORINDEL_BACKEND_URL "https://backend.tessaline.app"
#endif

namespace commands {

std::string tutor_gateway_url() {
    auto configured = configured_backend();
    // A failed lookup and an empty result both fall back to the built-in address. Trailing slashes
    // are then stripped, so `host//` gives `host/functions/v1/tutor`.
    std::string base = configured && *configured ? (*configured)->url : QUORINDEL_BACKEND_URL;
    while (base.ends_with('/')) base.pop_back();
    return base + "/functions/v1/tutor";
}

runtime::controller::RuntimeConfig runtime_config_for_data_dir(const std::filesystem::path& library_folder,
                                                               std::string api_key) {
    runtime::controller::RuntimeConfig config;
    config.db_path = (library_folder / "study.sqlite3").string();
    config.audio_dir = (library_folder / "audio").string();
    config.tts_model_dir = "models/morvane";
    config.stt_model_dir = "models/whisper-multilingual";
    config.vad_model = "models/silero_vad.onnx";
    config.api_key = std::move(api_key);
    config.base_url = llm::personal_base_url();
    config.model = llm::personal_model();
    return config;
}

}  // namespace commands
