// Which pages of a PDF need special handling at import: pages that are
// mostly a picture (candidates for OCR) and pages set in a legacy Hindi
// font (candidates for Kruti Dev conversion). The path forms parse the file
// on their own; the import hands its parsed document and page list to the
// other forms. Page indices are 0-based positions in the page list.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "common/result.h"

// Declared only, so that callers of the path functions need no qpdf headers.
class QPDF;
class QPDFObjectHandle;

namespace ingest {

// Pages whose resources hold an image of at least 140 x 100 pixels and
// 40000 pixels in all, directly or inside Form XObjects. Fails only when the
// file cannot be opened or parsed; unreadable pages count as not matching.
common::Result<std::vector<size_t>> image_page_indices(const std::filesystem::path& path);
std::vector<size_t> image_page_indices(QPDF& document, const std::vector<QPDFObjectHandle>& pages);

// True when the resources' XObjects hold a large image, looking into Form
// XObjects down to depth 8. Never throws; unreadable entries are skipped.
bool resources_have_large_image(QPDF& document, QPDFObjectHandle resources, unsigned depth);

// Pages using a font whose base name contains "kruti", "krutidev", "devlys"
// or "chanakya" in any ASCII case.
common::Result<std::vector<size_t>> legacy_hindi_page_indices(const std::filesystem::path& path);
std::vector<size_t> legacy_hindi_page_indices(QPDF& document, const std::vector<QPDFObjectHandle>& pages);

}  // namespace ingest
