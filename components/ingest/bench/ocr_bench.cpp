// Seconds per page of the OCR runner beside the same two programs started by
// hand from a shell, on one full scanned page of English text:
//
//   build/release/components/ingest/ingest_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ingest/bundled_ocr.h"
#include "pdf_fixtures/pdf_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace ocr = ingest::bundled_ocr;

// The blank line at the end keeps the six copies that Setup joins together apart as paragraphs.
const char* const kText =
    "Photosynthesis is the process by which green plants use sunlight to make their food. "
    "Light is absorbed by chlorophyll in the leaves, and water drawn up from the roots is "
    "split into hydrogen and oxygen. The oxygen is released into the air through small pores, "
    "while the hydrogen is combined with carbon dioxide to form glucose.\n\n";

struct Setup {
    // The process id keeps two runs at the same time from sharing, and at the end deleting, one
    // folder.
    fs::path dir = fs::temp_directory_path() / ("qd-ocr-bench-" + std::to_string(::getpid()));
    fs::path pdf = dir / "scan.pdf";
    fs::path resources;

    Setup() {
        fs::create_directories(dir);
        std::string text;
        for (int i = 0; i < 6; ++i) text += kText;
        // There is nothing to time without the page, and no benchmark state exists here to report
        // the failure to.
        if (!fixtures::write_scanned_text_pdf(pdf, 612, 792, text, "DejaVu Serif 11")) std::abort();
        // The build tree's resources folder, two levels above this program.
        resources = fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path() / "resources" / "ocr";
        // The runner looks its programs up in this folder, so it has to be set before the first
        // recognition.
        ocr::set_ocr_resource_dir(resources);
    }
    ~Setup() { fs::remove_all(dir); }
};

// Built on the first call and shared by both benchmarks, which call it before their timing loop so
// that drawing the page is not measured.
Setup& setup() {
    static Setup instance;
    return instance;
}

// Within single quotes the shell takes spaces and dollar signs in a path literally.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

void BM_OcrRunner(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        // The runner counts pages from 0; the shell command below asks for the same page as 1.
        auto text = ocr::scanned_pdf_single_page(s.pdf, 0);
        if (!text) {
            state.SkipWithError(text.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(text->size());
    }
}

void BM_SameCommandsByHand(benchmark::State& state) {
    auto& s = setup();
    fs::path png = s.dir / "page.png";
    std::string render = "QUORINDEL_FIGURE_PDF=" + quoted(s.pdf) + " QUORINDEL_FIGURE_PAGE=1 QUORINDEL_FIGURE_DPI=300" +
                         " QUORINDEL_FIGURE_OUTPUT=" + quoted(png) + " " + quoted(s.resources / "foliosnap");
    // These arguments mirror those in recognize_page, which takes the thread limit and the
    // languages from kTesseractThreads and language_list. A change there has to be repeated here,
    // or the two times no longer compare the same work.
    std::string recognise = "OMP_THREAD_LIMIT=2 " + quoted(s.resources / "tesseract") + " " + quoted(png) +
                            " stdout --tessdata-dir " + quoted(s.resources / "tessdata") +
                            " --oem 1 -l eng+hin+spa+fra -c tessedit_create_tsv=1 -c tessedit_create_txt=0"
                            " >/dev/null 2>&1";
    for (auto _ : state) {
        // A failed render skips the recognition, which would have no picture to read.
        if (std::system(render.c_str()) != 0 || std::system(recognise.c_str()) != 0) {
            state.SkipWithError("a command failed");
            return;
        }
        // Timed on purpose with the rest, as the runner also deletes its picture within each call.
        fs::remove(png);
    }
}

// The work happens in child processes: wall-clock time is what counts.
BENCHMARK(BM_OcrRunner)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SameCommandsByHand)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(3);

}  // namespace
