// The start configuration of a study session for a library folder.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/controller/runtime_config.h"

namespace commands {

// The tutor gateway of the hosted backend, for signed-in sessions: on the
// configured backend (backend_config.h), else on the built-in address.
std::string tutor_gateway_url();

// The library "study.sqlite3" and the audio cache "audio" in the folder, the
// three model locations still relative ("models/..."), the credential as
// given, the public chat endpoint (OPENAI_BASE_URL) and model (OPENAI_MODEL),
// the default voice and talk key.
runtime::controller::RuntimeConfig runtime_config_for_data_dir(const std::filesystem::path& library_folder,
                                                               std::string api_key);

}  // namespace commands
