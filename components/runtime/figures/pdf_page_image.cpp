/*
 * Opens a PDF, picks one page by number and searches the page's own resources, then the inherited
 * ones, for a large image, stopping at the first hit.
 */
#include "runtime/figures/pdf_page_image.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <limits>

#include "ingest/page_classes.h"
#include "ingest/pdf_objects.h"

namespace runtime::figures {

bool page_has_large_image(QPDF& document, QPDFObjectHandle page) {
    ingest::PageResources resources;
    try {
        // An exception while the resources are collected counts as no image.
        resources = ingest::page_resources(page);
    } catch (const std::exception&) {
        return false;
    }
    if (resources.own && ingest::resources_have_large_image(document, *resources.own, 0)) return true;
    for (const QPDFObjectHandle& inherited : resources.inherited) {
        if (ingest::resources_have_large_image(document, inherited, 0)) return true;
    }
    return false;
}

common::Result<bool> pdf_page_has_image(const std::filesystem::path& path, std::int64_t page) {
    // Checked before the file is opened; the lower bound also keeps page - 1 from going negative
    // in the index below.
    if (page < 1 || page > std::numeric_limits<std::uint32_t>::max()) return common::fail("Invalid PDF page");
    QD_TRY_ASSIGN(auto document, ingest::open_pdf_objects(path));
    QD_TRY_ASSIGN(auto pages, ingest::pdf_page_list(*document));
    // Page 5 of a five-page file passes and reads index 4; page 6 returns false.
    if (static_cast<std::uint64_t>(page) > pages.size()) return false;
    return page_has_large_image(*document, pages[static_cast<size_t>(page - 1)]);
}

}  // namespace runtime::figures
