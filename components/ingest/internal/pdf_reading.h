// The import's one reading of a PDF: the object reader (qpdf) parses the file
// once for the page list and walks its pages for pictures and legacy fonts,
// while page texts are read on a few threads (one poppler document each) and
// the outline on another (poppler's GLib interface, which has a parse of its
// own). What it gives is what the steps would give one after another, each
// reading the file itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/outline_section.h"

namespace ingest {

struct PdfReading {
    // One text for each page of the object reader's page list (import_page_texts).
    std::vector<std::string> texts;
    std::vector<std::size_t> image_pages;   // as image_page_indices
    std::vector<std::size_t> legacy_pages;  // as legacy_hindi_page_indices
    std::optional<std::vector<common::OutlineSection>> outline;  // as pdf_outline_sections
};

// `text_workers` bounds the threads reading page texts (0: the machine's
// cores). Fails with the object reader's reason when it cannot open the file
// or finds no pages.
common::Result<PdfReading> read_pdf(const std::filesystem::path& path, std::size_t text_workers);

}  // namespace ingest
