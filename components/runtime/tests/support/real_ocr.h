// The OCR resources folder is set once per process: the figure tests'
// folder, with the real page renderer, tesseract and its data, so that
// recognition tests run the real programs on PDFs the test draws.
#pragma once

#include <filesystem>

#include "figures/tests/renderer_stand_in.h"

namespace runtime::testing {

inline void use_real_ocr() {
    figures_test::Renderer& renderer = figures_test::Renderer::instance();
    renderer.use_real();
    const std::filesystem::path built = std::filesystem::path(QD_BINARY_DIR) / "resources" / "ocr";
    for (const char* name : {"tesseract", "tessdata"}) {
        if (!std::filesystem::exists(renderer.dir() / name))
            std::filesystem::create_symlink(std::filesystem::canonical(built / name), renderer.dir() / name);
    }
}

}  // namespace runtime::testing
