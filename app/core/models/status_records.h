// The model download status records that go to the front end: the progress
// record `ModelProgress` (app_state.h), one `AssetStatus` per asset, and the
// `ModelsStatus` reply of `models_status`. Their JSON keeps the members in
// declaration order; absent optional members are written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_state.h"

namespace models {

struct AssetStatus {
    std::string id;
    std::string label;
    std::string detail;
    std::uint64_t bytes = 0;  // the manifest size
    bool present = false;
};

struct ModelsStatus {
    bool ready = false;  // every asset present; true for none
    std::uint64_t total_bytes = 0;
    std::uint64_t missing_bytes = 0;
    std::vector<AssetStatus> items;
    std::optional<ModelProgress> progress;
    bool running = false;
    std::optional<std::string> error;
    std::string dir;
};

nlohmann::ordered_json model_progress_json(const ModelProgress& progress);
nlohmann::ordered_json asset_status_json(const AssetStatus& status);
nlohmann::ordered_json models_status_json(const ModelsStatus& status);

// The compact text of a record: no white space, non-ASCII text as UTF-8,
// control characters as escapes; invalid UTF-8 becomes U+FFFD.
std::string record_text(const nlohmann::ordered_json& record);

}  // namespace models
