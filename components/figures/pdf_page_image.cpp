/*
 * Answers whether a page has a big enough image by reading only the Width and Height entries,
 * without decoding any pixels. pdf_page_has_image checks the page number, opens the document and
 * hands the page object to page_has_large_image, which stops at the first image that passes.
 */
#include "figures/pdf_page_image.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <limits>

#include "figures/pdf_document_cache.h"
#include "figures/pdf_images.h"

namespace runtime::figures {
namespace {

constexpr long long kMinPageImageWidth = 140;
constexpr long long kMinPageImageHeight = 100;
constexpr long long kMinPageImageArea = 40'000;

// All three minimums must hold: 200 by 200 gives exactly 40,000 and passes, while 140 by 100 gives
// 14,000 and fails. The catch stays inside this function so that one unreadable object does not
// end the search through the others.
bool is_large_image(QPDF& document, QPDFObjGen id) {
    try {
        QPDFObjectHandle image = document.getObject(id);
        if (!image.isStream()) return false;
        QPDFObjectHandle dict = image.getDict();
        QPDFObjectHandle width = dict.getKey("/Width");
        QPDFObjectHandle height = dict.getKey("/Height");
        if (!width.isInteger() || !height.isInteger()) return false;
        long long w = width.getIntValue(), h = height.getIntValue();
        if (w < kMinPageImageWidth || h < kMinPageImageHeight) return false;
        long long area = 0;
        // Both sides are positive here, so an overflowing product means an area far above the
        // minimum and counts as large.
        return __builtin_mul_overflow(w, h, &area) || area >= kMinPageImageArea;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool page_has_large_image(QPDF& document, QPDFObjectHandle page) {
    for (QPDFObjGen id : page_image_objects(document, page)) {
        if (is_large_image(document, id)) return true;
    }
    return false;
}

common::Result<bool> pdf_page_has_image(const std::filesystem::path& path, std::int64_t page) {
    if (page < 1 || page > std::numeric_limits<std::uint32_t>::max()) return common::fail("Invalid PDF page");
    QD_TRY_ASSIGN(auto document, open_pdf_cached(path));
    const std::vector<QPDFObjectHandle>& pages = document->pages;
    if (static_cast<std::uint64_t>(page) > pages.size()) return false;
    return page_has_large_image(document->qpdf, pages[static_cast<size_t>(page - 1)]);
}

}  // namespace runtime::figures
