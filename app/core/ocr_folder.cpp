/*
 * Probes two candidate folders in turn and returns a path in every case, never an error.
 */
#include "ocr_folder.h"

#include "ingest/bundled_ocr.h"

namespace fs = std::filesystem;

fs::path build_tree_ocr_dir(const fs::path& program_dir) {
    // Folds ".." as text only, so the folder need not exist.
    return (program_dir / QUORINDEL_OCR_FROM_PROGRAM).lexically_normal();
}

fs::path choose_ocr_resource_dir(const fs::path& installed, const fs::path& program_dir) {
    if (ingest::bundled_ocr::holds_ocr_resources(installed)) return installed;
    if (!program_dir.empty()) {
        fs::path built = build_tree_ocr_dir(program_dir);
        if (ingest::bundled_ocr::holds_ocr_resources(built)) return built;
    }
    return installed;
}
