// Figure extraction per page over a generated 300-page book, with the parsed
// document kept between pages (as the program does) beside parsing the file
// again for every page. Each page holds a Flate-compressed grey image, a
// JPEG, a logo shared by all pages and a paragraph of text. No renderer is
// installed, so the whole-page rendering fails at once and the extracted
// images are what a call gives:
//
//   build/release/components/runtime/runtime_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ingest/bundled_ocr.h"
#include "figures/pdf_document_cache.h"
#include "figures/pdf_page_figures.h"
#include "figures/tests/figure_pdf.h"

namespace {

namespace fs = std::filesystem;
using namespace figures_test;

constexpr int kPages = 300;

struct Book {
    fs::path dir = fs::temp_directory_path() / ("qd-figures-bench-" + std::to_string(::getpid()));
    fs::path pdf = dir / "book.pdf";
    fs::path other = dir / "other.pdf";
    fs::path figures = dir / "figures" / "1";

    Book() {
        fs::create_directories(dir);
        ingest::bundled_ocr::set_ocr_resource_dir(dir / "no-renderer");
        FigurePdf book;
        QPDFObjectHandle logo = book.grey_image(300, 200);
        for (int page = 0; page < kPages; ++page) {
            ImageSpec grey;
            grey.width = 640;
            grey.height = 480;
            grey.filter = QPDFObjectHandle::newName("/FlateDecode");
            grey.data = flate(ramp(640 * 480));
            ImageSpec photo;
            photo.width = 800;
            photo.height = 600;
            photo.color_space = QPDFObjectHandle::newName("/DeviceRGB");
            photo.filter = QPDFObjectHandle::newName("/DCTDecode");
            photo.data = std::string(60'000, '\x55');
            QPDFObjectHandle sheet =
                book.add_page({{"Im0", book.image(grey)}, {"Im1", book.image(photo)}, {"Logo", logo}});
            std::string text = "BT /F1 11 Tf 72 700 Td (" + std::string(2000, 'a') + ") Tj ET\n";
            sheet.getKey("/Contents").replaceStreamData(text, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        }
        book.write(pdf);
        FigurePdf small;
        small.add_page();
        small.write(other);
    }
    ~Book() { fs::remove_all(dir); }
};

Book& book() {
    static Book instance;
    return instance;
}

void extract_pages(benchmark::State& state, bool reopen) {
    Book& b = book();
    int page = 0;
    for (auto _ : state) {
        page = page % kPages + 1;
        // Forget the page's figure file so that it is extracted again.
        fs::remove(b.figures / ("p" + std::to_string(page) + ".json"));
        if (reopen) (void)runtime::figures::open_pdf_cached(b.other);
        auto figures = runtime::figures::pdf_page_figures(b.pdf, b.figures, page, "");
        if (!figures || figures->size() != 2) {
            state.SkipWithError(figures ? "expected two figures" : figures.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(figures->front().src.size());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PageFiguresThroughCache(benchmark::State& state) { extract_pages(state, false); }
void BM_PageFiguresOpeningEachTime(benchmark::State& state) { extract_pages(state, true); }

BENCHMARK(BM_PageFiguresThroughCache)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageFiguresOpeningEachTime)->Unit(benchmark::kMillisecond);

}  // namespace
