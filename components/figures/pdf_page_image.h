// Whether a PDF page shows a picture worth teaching from: an image of at
// least 140 by 100 pixels and 40,000 pixels in all among the page's images
// (pdf_images.h). Unlike figure extraction there is no upper size, aspect,
// mask, filter or colour test, and images shared with neighbouring pages
// count. The document comes from the shared cache (pdf_document_cache.h).
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"

class QPDF;
class QPDFObjectHandle;

namespace runtime::figures {

// The large-image test over one page object of an open document, whose lock
// the caller holds. Entries that cannot be read do not pass; never throws.
bool page_has_large_image(QPDF& document, QPDFObjectHandle page);

// Tests page `page` (1-based) of the file. "Invalid PDF page" for a page
// below 1 or beyond the 32-bit range; a page past the last one has no image;
// a file that cannot be opened gives its "opening {path}" error. Callers
// take an error for "no image".
common::Result<bool> pdf_page_has_image(const std::filesystem::path& path, std::int64_t page);

}  // namespace runtime::figures
