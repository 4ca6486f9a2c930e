// A whole PDF page as a picture: the page renderer (foliosnap, in the OCR
// resources folder) draws it as a PNG 1800 pixels wide (or at the
// resolution an inherited QUORINDEL_FIGURE_DPI asks for) into a temporary
// file of the book's figures folder, which is then renamed to
// "page-full-v1-{page}.png". Each page is rendered once: a later call finds
// that file and renders nothing.
//
// Blocks its thread while the renderer runs, at most the OCR runner's time
// limit. Concurrent renders of one page each use their own temporary file;
// the last rename wins, so readers see no file or a complete one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"

namespace runtime::figures {

// The page's picture as a data URL. "Invalid PDF page" for a page below 1
// (before anything is created); the file system's error when the folder
// cannot be made; "Could not render the original PDF page" when the renderer
// cannot start, fails, runs past the time limit or leaves no picture (a page
// past the end included); "Could not read the original PDF page" when the
// result cannot be read back. A stored picture that is empty or unreadable
// is rendered again.
common::Result<std::string> render_original_page(const std::filesystem::path& pdf,
                                                 const std::filesystem::path& figures_folder, std::int64_t page);

}  // namespace runtime::figures
