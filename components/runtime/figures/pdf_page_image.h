// Whether a PDF page shows a picture worth teaching from: an image of at
// least 140 by 100 pixels and 40,000 pixels in all among the page's
// resources (its own, those inherited from the page tree, and inside its
// forms), the same test the import uses to find picture pages.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"

class QPDF;
class QPDFObjectHandle;

namespace runtime::figures {

// The large-image test over one page object of an open document. Entries
// that cannot be read do not pass; never throws.
bool page_has_large_image(QPDF& document, QPDFObjectHandle page);

// Opens the file and tests its page `page` (1-based). "Invalid PDF page" for
// a page below 1 or beyond the 32-bit range; a page past the last one has no
// image. Callers take an error for "no image".
common::Result<bool> pdf_page_has_image(const std::filesystem::path& path, std::int64_t page);

}  // namespace runtime::figures
