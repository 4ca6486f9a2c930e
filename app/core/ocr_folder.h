// Which folder the program takes its OCR resources (page renderer, tesseract
// and its language data) from: the one installed with it or, for a program
// started from its build folder, the build tree's own "resources/ocr".
#pragma once

#include <filesystem>

// The build tree's OCR resources folder as seen from the program's folder.
std::filesystem::path build_tree_ocr_dir(const std::filesystem::path& program_dir);

// The first of `installed` and the build tree's folder (found from
// `program_dir`, the running program's folder) that holds the resources;
// when neither does, `installed`, so that recognition reports what is
// missing there.
std::filesystem::path choose_ocr_resource_dir(const std::filesystem::path& installed,
                                              const std::filesystem::path& program_dir);
