/*
 * Recognises a single PDF page, leaving early for an invalid ordinal or a page without an image so
 * that recognition is not run needlessly.
 */
#include "narration/scanned_page.h"

#include "common/unicode.h"
#include "ingest/bundled_ocr.h"
#include "figures/pdf_page_image.h"

namespace runtime::narration {

std::optional<std::string> recognise_scanned_page(const std::filesystem::path& pdf, std::int64_t ordinal) {
    if (ordinal < 1) return std::nullopt;
    common::Result<bool> has_image = figures::pdf_page_has_image(pdf, ordinal);
    if (!has_image || !*has_image) return std::nullopt;
    // Recognition counts from zero: ordinal 1 becomes index 0.
    common::Result<std::string> text =
        ingest::bundled_ocr::scanned_pdf_single_page(pdf, static_cast<std::size_t>(ordinal - 1));
    if (!text || common::trim_unicode_whitespace(*text).empty()) return std::nullopt;
    return std::move(*text);
}

}  // namespace runtime::narration
