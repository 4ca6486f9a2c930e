/*
 * Finds files by trying a list of candidate folders in order, with the given base first. A lookup
 * that finds nothing hands back the bare relative path, which the library lookup has to tell apart
 * from a real find.
 */
#include "model_path.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Goes two levels up from the running program: /opt/x/bin/app gives /opt/x/share/tessaline-app. An
// unreadable link gives an empty path, which the caller leaves out of the list.
fs::path installed_resources() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe.parent_path().parent_path() / "share" / "tessaline-app";
}

}  // namespace

std::vector<fs::path> model_search_folders(const fs::path& base) {
    std::vector<fs::path> folders{base};
    if (auto resources = installed_resources(); !resources.empty()) folders.push_back(resources);
#ifdef QUORINDEL_DEV_MODELS_DIR
    folders.emplace_back(QUORINDEL_DEV_MODELS_DIR);
#endif
    return folders;
}

fs::path resolve_model_path(std::string_view relative, const fs::path& base) {
    for (const auto& folder : model_search_folders(base)) {
        auto candidate = folder / relative;
        std::error_code ec;
        if (fs::exists(candidate, ec)) return candidate;
    }
    return fs::path(relative);
}

std::optional<fs::path> development_inference_library() {
#ifdef QUORINDEL_DEV_ORT_LIBRARY
    return fs::path(QUORINDEL_DEV_ORT_LIBRARY);
#else
    return std::nullopt;
#endif
}

common::Result<fs::path> locate_inference_library(const fs::path& base) {
    std::error_code ec;
    auto path = resolve_model_path(kInferenceLibrary, base);
    // A relative path here may be the unfound name handed back, which would be looked up against
    // the working directory, so it is not accepted.
    if (path.is_absolute() && fs::is_regular_file(path, ec)) return path;
    if (auto dev = development_inference_library(); dev && fs::is_regular_file(*dev, ec)) return *dev;
    return common::fail("The voice runtime is not installed for this computer. Complete voice setup and try again.");
}
