// libFuzzer target over the PDF reading of the import: each input is written
// to a file and imported with the quick pass (poppler text, the qpdf object
// walks, outline, contents and heading detection, page cleaning), then its
// outline is read again. OCR resources point nowhere, so the fallback for
// unreadable files fails at once instead of starting programs.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ingest/bundled_ocr.h"
#include "ingest/document.h"

namespace {

std::filesystem::path work_dir;

void remove_work_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(work_dir, ignored);
}

}  // namespace

// fontconfig keeps a little of its parsed configuration for the life of the
// process (poppler asks it for the fonts a title page uses).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorindel-pdf-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    work_dir = pattern;
    std::atexit(remove_work_dir);
    ingest::bundled_ocr::set_ocr_resource_dir(work_dir / "no-ocr-resources");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::filesystem::path input = work_dir / "input.pdf";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto document = ingest::Document::from_pdf_initial(input, "fuzz");
    if (document) {
        for (const auto& section : document->sections)
            if (section.start_page < 1 || section.end_page < section.start_page ||
                section.end_page > document->pages.size())
                std::abort();  // a section outside the document
    }
    (void)ingest::source_outline(input);
    return 0;
}
