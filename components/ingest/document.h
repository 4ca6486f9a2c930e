// An imported document: the page texts and detected sections of a PDF,
// plain-text or Markdown book, and the import pipeline that builds it from a
// PDF (text extraction, Kruti Dev conversion, offline OCR of picture and
// damaged pages, section detection, running header and footer removal).
//
// Every text a Document carries (its title, page texts and section titles),
// and the text that merge_recognized_image_text gives, is well-formed UTF-8:
// invalid bytes of the source become U+FFFD, CR LF, CR, vertical tab and form
// feed become LF, and NUL and the other C0 control characters except tab and
// LF are dropped, since page texts go on into JSON replies, prompts and
// speech (see internal/imported_text.h).
//
// Everything here is synchronous and may take long (OCR starts child
// processes); callers run it on a blocking task. A PDF import parses the file
// once with the object reader for its page list and page walks, reads page
// texts on a few threads of its own (one text extractor document each) while
// the outline is read on another, and recognises pages several at a time;
// the result is the same as reading everything one step after another.
// Nothing is shared between calls, so several imports may run at once on
// different threads.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "common/result.h"

namespace ingest {

struct DocumentPage {
    std::size_t number = 0;  // 1-based, position + 1
    std::string text;

    bool operator==(const DocumentPage&) const = default;
};

struct Document {
    std::string title;
    std::vector<DocumentPage> pages;
    std::vector<common::OutlineSection> sections;
    // The sections are weak: the tutor model should propose an outline.
    bool ai_outline_pending = false;
    // The 0-based pages the full pass recognises (pictures without a usable
    // text layer, damaged text layers, legacy-font pages that did not
    // convert), also when the quick pass leaves them as they are.
    std::vector<std::size_t> recognition_pages;
    // Some page is set in a legacy Hindi font, by its fonts' names.
    bool legacy_hindi_fonts = false;

    // The full pass: picture, damaged and unconverted legacy-font pages are
    // recognised by OCR.
    static common::Result<Document> from_pdf(const std::filesystem::path& path, std::string title);
    // The quick pass: the same without OCR, so the book can be stored at once.
    static common::Result<Document> from_pdf_initial(const std::filesystem::path& path, std::string title);
    // Plain text or Markdown already read by the caller, as the bytes of the
    // file: pages of 400 words.
    static common::Result<Document> from_text(std::string_view bytes, std::string title);
};

// How much of the machine one PDF import may use.
struct PdfImportLimits {
    // Threads reading page texts; 0 means one for each core (fewer for
    // short files).
    std::size_t text_workers = 0;
    // Pages recognised at once in the full pass; 0 means
    // bundled_ocr::parallel_recognitions().
    std::size_t ocr_workers = 0;
};

common::Result<Document> load_pdf_document(const std::filesystem::path& path, std::string title, bool full,
                                           const PdfImportLimits& limits = {});

// For PDFs the object reader cannot open: pages counted by the page renderer,
// each the unreadable-page marker until OCR (full pass) recognises it.
common::Result<Document> ocr_only_document(const std::filesystem::path& path, std::string title, bool full,
                                           const PdfImportLimits& limits = {});

// The document's own sections (outline, else printed contents) of a PDF;
// none when it has neither. Fails only when the page texts cannot be read.
common::Result<std::optional<std::vector<common::OutlineSection>>> source_outline(const std::filesystem::path& path);

// Merges OCR text into a page's existing text: a blank or damaged text is
// replaced, otherwise only recognised lines that are mostly new words are
// appended.
std::string merge_recognized_image_text(std::string_view existing, std::string_view recognized);

}  // namespace ingest
