// Pages per second of the PDF import on a 300-page book with a text layer,
// beside poppler's pdftotext on the same file (both only read text; the book
// has no picture pages, so the full pass starts no OCR):
//
//   build/release/components/ingest/ingest_bench --benchmark_filter='Import|Pdftotext'
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "ingest/document.h"
#include "ingest/tests/text_pdf.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kPages = 300;

const char* const kSentences[] = {
    "The cell is the smallest unit of life that can replicate on its own.",
    "Energy flows through an ecosystem from producers to consumers and decomposers.",
    "Water moves through the roots, the stem and the leaves before it evaporates.",
    "Every chemical reaction conserves mass, although the substances change.",
};

// The test book on disk for as long as the object lives. The process id in the folder name keeps
// simultaneous runs apart, and dir must stay declared before pdf, which is built from it.
struct Book {
    fs::path dir = fs::temp_directory_path() / fmt::format("qd-import-bench-{}", static_cast<long>(::getpid()));
    fs::path pdf = dir / "book.pdf";

    Book() {
        fs::create_directories(dir);
        std::vector<ingest_test::TextPage> pages;
        for (size_t p = 1; p <= kPages; ++p) {
            ingest_test::TextPage page;
            page.lines.push_back("A Short Course in Biology");
            // Pages 1, 21, 41 and so on to 281 open a chapter; page 21 gives 21 / 20 + 1, so
            // Chapter 2.
            if (p % 20 == 1) page.lines.push_back(fmt::format("Chapter {}: Part {} of the course", p / 20 + 1, p / 20 + 1));
            // Adding p shifts the starting sentence, so neighbouring pages differ; 40 lines use
            // each sentence ten times.
            for (size_t line = 0; line < 40; ++line) page.lines.push_back(kSentences[(p + line) % 4]);
            page.lines.push_back(std::to_string(p));
            pages.push_back(std::move(page));
        }
        ingest_test::write_text_pdf(pdf, pages);
    }
    // Removes the whole folder, including the book.txt that pdftotext leaves there.
    ~Book() { fs::remove_all(dir); }
};

// Built on first use and shared by both benchmarks, which call it before their timed loops so that
// writing the PDF is not measured.
Book& book() {
    static Book instance;
    return instance;
}

void BM_ImportPdf(benchmark::State& state) {
    Book& b = book();
    for (auto _ : state) {
        auto document = ingest::Document::from_pdf(b.pdf, "Biology");
        // The rate below assumes kPages per iteration, so a shorter import must count as an error
        // rather than as speed.
        if (!document || document->pages.size() != kPages) {
            state.SkipWithError("the import failed");
            return;
        }
        benchmark::DoNotOptimize(document->pages.data());
    }
    // kIsRate divides the total by the elapsed time: three iterations make 900 pages, and 6
    // seconds would give 150 per second.
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(kPages * state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Pdftotext(benchmark::State& state) {
    Book& b = book();
    // The quotes keep a path with spaces as one shell argument.
    std::string command = fmt::format("pdftotext '{}' '{}'", b.pdf.string(), (b.dir / "book.txt").string());
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("pdftotext failed (is poppler-utils installed?)");
            return;
        }
    }
    state.counters["pages_per_second"] =
        benchmark::Counter(static_cast<double>(kPages * state.iterations()), benchmark::Counter::kIsRate);
}

// Real time is needed for the comparison, since pdftotext works in a child process whose CPU time
// is not the benchmark's own.
BENCHMARK(BM_ImportPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Pdftotext)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
