#include "ingest/internal/pdf_reading.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <utility>

#include "ingest/page_classes.h"
#include "ingest/internal/pdf_outline.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/worker_threads.h"
#include "ingest/pdf_objects.h"

namespace ingest {

common::Result<PdfReading> read_pdf(const std::filesystem::path& path, std::size_t text_workers) {
    PdfReading reading;
    std::unique_ptr<QPDF> objects;
    std::vector<QPDFObjectHandle> pages;
    auto open_and_walk = [&]() -> common::Status {
        QD_TRY_ASSIGN(objects, open_pdf_objects(path));
        QD_TRY_ASSIGN(pages, pdf_page_list(*objects));
        if (pages.empty()) return common::fail("the PDF lists no pages");
        const std::size_t n = pages.size();
        run_beside("pdf-outline", [&] { reading.outline = pdf_outline_sections(path, n); },
                   [&] {
                       reading.image_pages = image_page_indices(*objects, pages);
                       reading.legacy_pages = legacy_hindi_page_indices(*objects, pages);
                   });
        return common::ok();
    };

    // The texts take longest, so their workers start first.
    std::optional<std::vector<std::string>> in_parallel;
    common::Status walked;
    run_beside("pdf-text", [&] { in_parallel = extract_page_texts_in_parallel(path, text_workers); },
               [&] { walked = open_and_walk(); });
    QD_TRY(walked);
    // qpdf warns when it had to repair the file. poppler may then read pages
    // differently depending on what it has read before, so only the pass that
    // reads pages one after another gives the texts of such a file.
    if (objects->anyWarnings()) in_parallel.reset();
    reading.texts = import_page_texts(path, pages, std::move(in_parallel));
    return reading;
}

}  // namespace ingest
