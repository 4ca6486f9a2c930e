#include "ingest/internal/pdf_reading.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "ingest/page_classes.h"
#include "ingest/internal/pdf_outline.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/worker_threads.h"
#include "ingest/pdf_objects.h"

namespace ingest {

namespace {

struct PdfObjects {
    std::unique_ptr<QPDF> reader;
    std::vector<QPDFObjectHandle> pages;
};

common::Result<PdfObjects> open_page_list(const std::filesystem::path& path) {
    PdfObjects objects;
    QD_TRY_ASSIGN(objects.reader, open_pdf_objects(path));
    QD_TRY_ASSIGN(objects.pages, pdf_page_list(*objects.reader));
    if (objects.pages.empty()) return common::fail("the PDF lists no pages");
    return objects;
}

// Freeing the object reader leaves its many small blocks on the C library's
// quick-reuse lists, which the next larger request on this thread merges:
// tens of milliseconds for a big book. Asked for here, while the texts are
// still being read, that merge is off the import's path; once they are
// read, nothing is gained by doing it now.
void merge_freed_blocks() {
    constexpr std::size_t kLargerRequest = 64 * 1024;
    void* volatile block = std::malloc(kLargerRequest);
    std::free(block);
}

}  // namespace

common::Result<PdfReading> read_pdf(const std::filesystem::path& path, std::size_t text_workers) {
    PdfReading reading;
    std::optional<PdfObjects> kept;
    std::size_t page_count = 0;
    auto open_and_walk = [&]() -> common::Status {
        QD_TRY_ASSIGN(PdfObjects objects, open_page_list(path));
        page_count = objects.pages.size();
        run_beside("pdf-outline", [&] { reading.outline = pdf_outline_sections(path, page_count); },
                   [&] {
                       reading.image_pages = image_page_indices(*objects.reader, objects.pages);
                       reading.legacy_pages = legacy_hindi_page_indices(*objects.reader, objects.pages);
                   });
        // qpdf warns when it had to repair the file. poppler may then read
        // pages differently depending on what it has read before, so only the
        // pass that reads pages one after another gives the texts of such a
        // file, and it needs the page objects. Otherwise they are let go here,
        // while the texts are still being read.
        if (objects.reader->anyWarnings()) kept = std::move(objects);
        return common::ok();
    };

    // The texts take longest, so their workers start first.
    std::optional<std::vector<std::string>> in_parallel;
    common::Status walked;
    std::atomic<bool> texts_read{false};
    run_beside("pdf-text",
               [&] {
                   in_parallel = extract_page_texts_in_parallel(path, text_workers);
                   texts_read = true;
               },
               [&] {
                   walked = open_and_walk();
                   if (!texts_read.load()) merge_freed_blocks();
               });
    QD_TRY(walked);
    if (kept) {
        reading.texts = import_page_texts(path, kept->pages, std::nullopt);
    } else if (in_parallel && in_parallel->size() == page_count) {
        reading.texts = std::move(*in_parallel);
    } else {
        QD_TRY_ASSIGN(PdfObjects objects, open_page_list(path));
        reading.texts = import_page_texts(path, objects.pages, std::nullopt);
    }
    return reading;
}

}  // namespace ingest
