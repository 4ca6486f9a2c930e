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
// once with the object reader for its page list, the size of each page's
// content and the page walks, reads page texts on a few threads of its own
// (one text extractor document each) while the outline is read on another,
// and recognises pages several at a time; the result is the same as reading
// everything one step after another. The work one file can cause is bounded
// (PdfImportLimits), and the caller can stop an import. Nothing is shared
// between calls, so several imports may run at once on different threads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "common/result.h"

namespace ingest {

// The messages an import fails with that callers tell apart (the causes
// below them carry the readers' own words).
// Neither reader can read the file, or it has no pages.
inline constexpr std::string_view kUnreadablePdf = "This PDF could not be read or has no pages";
// The file opens only with a password.
inline constexpr std::string_view kLockedPdf = "This PDF is locked with a password";
// Reading stopped at its deadline before any page gave text.
inline constexpr std::string_view kPdfTooSlow = "No page of this PDF could be read in time";
// The caller's stop flag was set.
inline constexpr std::string_view kImportStopped = "The import was stopped";
inline constexpr std::string_view kEmptyTextFile = "The text file is empty.";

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
    // The title the PDF gives itself (pdf_title.h), when it gives one.
    std::optional<std::string> own_title;
    // Some page was left unread (the unreadable-page marker) because its
    // content is larger than the bound or reading ran out of time.
    bool partial = false;

    // The full pass: picture, damaged and unconverted legacy-font pages are
    // recognised by OCR.
    static common::Result<Document> from_pdf(const std::filesystem::path& path, std::string title);
    // The quick pass: the same without OCR, so the book can be stored at once.
    static common::Result<Document> from_pdf_initial(const std::filesystem::path& path, std::string title);
    // Plain text or Markdown already read and decoded by the caller: pages
    // of 400 words. The text is taken over and worked on in place, so the
    // import needs little more memory than the text and its pages. Stops
    // with kImportStopped once `stop` is set.
    static common::Result<Document> from_text(std::string text, std::string title,
                                              const std::atomic<bool>* stop = nullptr);
};

// How much of the machine, and how much work, one PDF import may take.
struct PdfImportLimits {
    // Threads reading page texts; 0 means one for each core (fewer for
    // short files).
    std::size_t text_workers = 0;
    // Pages recognised at once in the full pass; 0 means
    // bundled_ocr::parallel_recognitions().
    std::size_t ocr_workers = 0;
    // A page with more content than this (page_content_bytes) is not given
    // to a text extractor: it is left unread, for recognition.
    std::size_t page_content_bytes = 16 * 1024 * 1024;
    // How long page texts are read, from the start of the import: the pages
    // not read by then are left unread and the book is partial; when no
    // page had text by then the import fails with kPdfTooSlow.
    std::chrono::milliseconds reading_time{40000};
    // Set by another thread to stop the import: it ends at the next page
    // with kImportStopped.
    const std::atomic<bool>* stop = nullptr;
};

common::Result<Document> load_pdf_document(const std::filesystem::path& path, std::string title, bool full,
                                           const PdfImportLimits& limits = {});
// The same over a file's bytes, read in place, which are all the pipeline
// reads (the path is only the page renderer's, for recognition in the full
// pass). A file neither reader can read fails with kUnreadablePdf; the
// path form then asks the page renderer for its pages.
common::Result<Document> load_pdf_bytes(std::string_view bytes, const std::filesystem::path& path, std::string title,
                                        bool full, const PdfImportLimits& limits = {});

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
