// Where models are installed and looked for. Downloads go only to "models"
// in the application's data folder; an asset also counts as present under
// the other trusted folders of `model_search_folders` (the program's
// installed resources, a development build's project folder), never under
// the working folder.
#pragma once

#include <filesystem>
#include <vector>

#include "common/result.h"
#include "models/context.h"

namespace models {

// The data folder joined with "models"; creates nothing.
common::Result<std::filesystem::path> models_dir(const ModelsContext& context);

// Whether the asset's check path exists (links followed) under "models" of
// one of the searched folders. Looks again on every call.
bool asset_present(const ModelsContext& context, const Asset& asset);

// The assets for which `asset_present` is false, in their order.
std::vector<Asset> missing_assets(const ModelsContext& context, const std::vector<Asset>& assets);

}  // namespace models
