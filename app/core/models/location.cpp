/*
 * Decides which assets still have to be fetched by looking for their check paths on disk. Nothing
 * is cached, so the answer follows the folders as they are.
 */
#include "models/location.h"

#include <system_error>

#include "model_path.h"

namespace fs = std::filesystem;

namespace models {

common::Result<fs::path> models_dir(const ModelsContext& context) {
    if (!context.data_dir) return std::unexpected(context.data_dir.error());
    return *context.data_dir / "models";
}

bool asset_present(const ModelsContext& context, const Asset& asset) {
    // The first folder searched is the data folder itself; without one only the others remain.
    auto folders = model_search_folders(context.data_dir ? *context.data_dir : fs::path());
    // An empty path joined with "models" would be relative and so search the working folder.
    if (!context.data_dir) folders.erase(folders.begin());
    for (const auto& folder : folders) {
        std::error_code ec;
        // A folder that cannot be examined counts as not having the asset.
        if (fs::exists(folder / "models" / asset.check, ec)) return true;
    }
    return false;
}

std::vector<Asset> missing_assets(const ModelsContext& context, const std::vector<Asset>& assets) {
    std::vector<Asset> missing;
    for (const auto& asset : assets)
        if (!asset_present(context, asset)) missing.push_back(asset);
    return missing;
}

}  // namespace models
