// The import's one reading of a PDF's bytes: the object reader (qpdf) parses
// them first for the page list and the size of each page's content, then
// page texts are read on a few threads (one poppler document each) and the
// outline on another (poppler's GLib interface, which has a parse of its
// own), while this thread walks the pages for pictures and legacy fonts and
// reads the title. What it gives is what the steps would give one after
// another.
//
// The work is bounded by the import's limits: a page whose content is over
// the bound is not read, reading ends at the deadline, and the caller's
// stop flag ends it at the next page. A file the object reader refuses is
// read by poppler alone, as far as poppler can.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "common/result.h"
#include "ingest/document.h"

namespace ingest {

struct PdfReading {
    std::size_t page_count = 0;             // of the page list the texts follow
    std::vector<std::size_t> image_pages;   // as image_page_indices
    std::vector<std::size_t> legacy_pages;  // as legacy_hindi_page_indices
    std::optional<std::vector<common::OutlineSection>> outline;  // as pdf_outline_sections
    std::optional<std::string> title;       // as pdf_document_title
    // The object reader refused the file: the pages are poppler's, and
    // nothing is known of their pictures and fonts.
    bool text_extractor_alone = false;
    // Reading reached its deadline with pages still to read.
    bool out_of_time = false;
};

// Where the page texts go, as soon as each is read, so that the caller can
// work on a page while later ones are still being read. The calls come on a
// thread of read_pdf's own or on its calling thread, one at a time, and all
// have come when read_pdf returns.
struct PdfTextTaker {
    // Before the texts: how many pages they are for. It comes again when
    // the parallel pass failed or the file needed repair; every text then
    // comes again.
    std::function<void(std::size_t count)> begin;
    // The text of page `index` (0-based), as import_page_texts gives it for
    // that page, pages in no set order. A page left unread gets no call.
    std::function<void(std::size_t index, std::string text)> page_text;
};

// When this returns the reading, the last `begin` had its page count and
// every page that was read has gone to `take`. Fails with kImportStopped
// once the stop flag is set, and otherwise only when neither reader finds a
// page (kUnreadablePdf or kLockedPdf, with the readers' reasons as causes);
// the texts given so far are then of no use.
common::Result<PdfReading> read_pdf(std::string_view bytes, const PdfImportLimits& limits, const PdfTextTaker& take);

}  // namespace ingest
