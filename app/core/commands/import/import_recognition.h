// Background recognition of an imported PDF's pages. A PDF is imported with
// the quick pass, so scanned pages and pages with a damaged text layer reach
// the library with little or unusable text. `import_ocr_task` repairs up to
// three legacy Hindi font pages through the narration pipeline, then
// recognises every other page that needs it, one at a time in page order,
// stores the better text where nobody changed the page meanwhile, and tells
// the front end through "book:ocr-ready" and "book:ocr-progress" events.
//
// A page whose text came from recognition is marked
// "vision_ocr_updated_v1_{page id}" = "1" and never recognised again, so a
// later import of the same PDF, or the next start, resumes an interrupted run. The task runs on
// the blocking pool with a library connection of its own; nobody awaits it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "common/result.h"
#include "ingest/bundled_ocr.h"
#include "shell/shell.h"
#include "store/pages.h"
#include "store/store.h"

namespace runtime::narration {
class Narration;
}

namespace commands {

// Recognises one page (0-based) of the PDF with its word boxes.
using PageRecogniser =
    std::function<common::Result<ingest::bundled_ocr::OcrPage>(const std::filesystem::path& pdf, std::size_t index)>;

// The offline recogniser, without a language hint.
common::Result<ingest::bundled_ocr::OcrPage> recognise_with_bundled_ocr(const std::filesystem::path& pdf,
                                                                        std::size_t index);

// False past the last page; otherwise true for fewer than 8 words (runs of
// characters between Unicode white space), else whether the text is no
// usable text layer (ingest::text_layer_is_usable).
bool page_needs_ocr_repair(const std::vector<store::PageRecord>& pages, std::size_t index);

// A failure that ends the run prints one line, "Background document
// recognition unavailable: {error with its causes}", and stops at once.
void import_ocr_task(shell::App* app, const std::filesystem::path& database, const std::filesystem::path& pdf,
                     std::shared_ptr<runtime::narration::Narration> narration, std::int64_t book_id,
                     const PageRecogniser& recognise = recognise_with_bundled_ocr);

// A book whose last run did not finish ("ocr_resume_pending_v1_{book id}" is
// "1": the program was killed, or a page failed) and whose source is a PDF.
struct PendingRecognition {
    std::int64_t book_id = 0;
    std::filesystem::path pdf;
};
std::vector<PendingRecognition> pending_recognitions(store::Store& library);

// Runs import_ocr_task again for every pending book, one after another, so
// that the pages still waiting are recognised without a new import. Started
// with the study session, on the blocking pool.
void resume_import_recognition(shell::App* app, const std::filesystem::path& database,
                               std::shared_ptr<runtime::narration::Narration> narration,
                               const PageRecogniser& recognise = recognise_with_bundled_ocr);

}  // namespace commands
