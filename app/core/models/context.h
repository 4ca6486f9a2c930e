// What the model commands work with besides `ModelsState`: the assets of
// this build, the application's data folder and where progress records go.
// The commands build it from the application (`context_for_app`); tests
// give their own manifest, folder and trusted certificate authority.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_state.h"
#include "common/result.h"
#include "models/manifest.h"

namespace models {

struct ModelsContext {
    std::vector<Asset> assets;  // this build's assets, in manifest order
    // The application's data folder, or the reason it cannot be determined.
    common::Result<std::filesystem::path> data_dir = common::fail("The application data folder is not known");
    // Sends one "models:progress" record to the front end; may be empty.
    std::function<void(const ModelProgress&)> emit_progress;
    // A PEM bundle trusted instead of the system store; empty: the system store.
    std::string ca_file;
};

}  // namespace models
