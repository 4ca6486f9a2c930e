// The import's one reading of a PDF: the object reader (qpdf) parses the file
// once for the page list and walks its pages for pictures and legacy fonts,
// while page texts are read on a few threads (one poppler document each) and
// the outline on another (poppler's GLib interface, which has a parse of its
// own). What it gives is what the steps would give one after another, each
// reading the file itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/outline_section.h"

namespace ingest {

struct PdfReading {
    std::size_t page_count = 0;             // of the object reader's page list
    std::vector<std::size_t> image_pages;   // as image_page_indices
    std::vector<std::size_t> legacy_pages;  // as legacy_hindi_page_indices
    std::optional<std::vector<common::OutlineSection>> outline;  // as pdf_outline_sections
};

// Where the page texts go, as soon as each is read, so that the caller can
// work on a page while later ones are still being read. The calls come on a
// thread of read_pdf's own or on its calling thread, one at a time, and all
// have come when read_pdf returns.
struct PdfTextTaker {
    // Before the texts: how many pages they are for. It comes again, with
    // the object reader's page count, when the parallel pass failed or the
    // file needed repair; every text then comes again.
    std::function<void(std::size_t count)> begin;
    // The text of page `index` (0-based), as import_page_texts gives it for
    // that page, pages in no set order.
    std::function<void(std::size_t index, std::string text)> page_text;
};

// `text_workers` bounds the threads reading page texts (0: the machine's
// cores). When this returns the reading, the last `begin` had its page
// count and every page's text has gone to `take`. Fails with the object
// reader's reason when it cannot open the file or finds no pages; the texts
// given so far are then of no use.
common::Result<PdfReading> read_pdf(const std::filesystem::path& path, std::size_t text_workers,
                                    const PdfTextTaker& take);

}  // namespace ingest
