// PDF files made by the tests: blank pages of chosen sizes, a page whose crop
// box is smaller than its media box, and "scanned" pages that hold only a
// picture of text (no text objects), as a scanner would produce.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

// Blank pages of the given sizes in points (width, height).
bool write_blank_pdf(const std::filesystem::path& path, const std::vector<std::pair<double, double>>& sizes);

// One page with media box 0 0 `media_width` `height` and crop box
// `crop_left` 0 `crop_right` `height`; the crop box is painted black, the
// rest white.
bool write_cropped_pdf(const std::filesystem::path& path, double media_width, double crop_left, double crop_right,
                       double height);

// One page `width` x `height` points holding a 300 dpi grey-scale picture of
// `text` (lines separated by "\n") set in `font` (a Pango font description
// such as "DejaVu Serif 14" or "Lohit Devanagari 16").
bool write_scanned_text_pdf(const std::filesystem::path& path, double width, double height, const std::string& text,
                            const std::string& font);

// Width and height of a PNG file from its header, or (0, 0).
std::pair<int, int> png_size(const std::filesystem::path& path);

}  // namespace fixtures
