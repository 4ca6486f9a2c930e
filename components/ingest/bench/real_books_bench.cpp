// The import on real books: the Debian reference manual in English, Spanish
// and French and the GNU Octave manual (installed by scripts/setup from
// scripts/deps/apt/ingest-bench.list).
//
// Quick pass: the quick pass on all cores and with one text worker, beside
// pdftotext on the same file, in alternating rounds; the counters are the
// medians and their ratios to pdftotext, the label the document language.
// The generated book of import_bench.cpp is measured the same way.
// Scanned book: 24 pages of the English manual drawn at 200 dpi into a PDF
// of pictures only, imported with the full pass with one recognition at a
// time and with the default number at once.
//
//   build/release/components/ingest/ingest_bench --benchmark_filter=Real
//   QD_BENCH_ROUNDS=5 (quick pass rounds, default 5), QD_OCR_ROUNDS=1 (default 1)
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <poppler.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ingest/bundled_ocr.h"
#include "ingest/document.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/import_threads.h"
#include "ingest/page_language.h"
#include "ingest/tests/text_pdf.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kManualDir = "/usr/share/debian-reference";
constexpr const char* kOctaveManual = "/usr/share/doc/octave/octave.pdf";
constexpr int kScanFirstPage = 30;  // 1-based; body text, not the contents
constexpr int kScanPages = 24;
constexpr double kScanDpi = 200;

fs::path manual(const std::string& language) {
    return fs::path(kManualDir) / fmt::format("debian-reference.{}.pdf", language);
}

int rounds(const char* variable, int fallback) {
    const char* value = std::getenv(variable);
    int parsed = value ? std::atoi(value) : 0;
    return parsed > 0 ? parsed : fallback;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <class Step>
double seconds_of(Step&& step) {
    auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / fmt::format("qd-real-books-{}", static_cast<long>(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

bool skip_when_absent(benchmark::State& state, const fs::path& pdf, const std::string& package) {
    if (fs::exists(pdf)) return false;
    state.SkipWithError(fmt::format("skipped: {} is not installed ({} missing; scripts/setup installs it)", package,
                                    pdf.string())
                            .c_str());
    return true;
}

std::vector<std::string> texts_of(const ingest::Document& document) {
    std::vector<std::string> texts;
    for (const auto& page : document.pages) texts.push_back(page.text);
    return texts;
}

// Started without a shell and without copying this process (posix_spawn): a
// fork of a benchmark holding several imported books in memory would be
// timed as part of pdftotext's work.
bool run_pdftotext(const fs::path& pdf, const std::string& output) {
    std::string input = pdf.string();
    char* argv[] = {const_cast<char*>("pdftotext"), input.data(), const_cast<char*>(output.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "pdftotext", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Alternating rounds of pdftotext, the quick pass on all cores and the quick
// pass with one text worker on `pdf`.
void measure_quick_pass(benchmark::State& state, const fs::path& pdf) {
    TempDir dir;
    const std::string output = (dir.path / "book.txt").string();
    const int count = rounds("QD_BENCH_ROUNDS", 5);

    for (auto _ : state) {
        std::vector<double> tool, parallel, one_worker;
        std::optional<ingest::Document> reference;
        for (int round = 0; round < count; ++round) {
            bool tool_ok = true;
            tool.push_back(seconds_of([&] { tool_ok = run_pdftotext(pdf, output); }));
            if (!tool_ok) {
                state.SkipWithError("pdftotext failed (is poppler-utils installed?)");
                return;
            }
            for (std::size_t workers : {std::size_t{0}, std::size_t{1}}) {
                common::Result<ingest::Document> document = common::fail("not run");
                double took = seconds_of([&] {
                    document = ingest::load_pdf_document(pdf, "Book", false, {.text_workers = workers});
                });
                if (!document) {
                    state.SkipWithError(document.error().display().c_str());
                    return;
                }
                if (!reference) reference = *document;
                if (document->pages != reference->pages || document->sections != reference->sections) {
                    state.SkipWithError("the imports differ between worker counts");
                    return;
                }
                (workers == 0 ? parallel : one_worker).push_back(took);
            }
        }
        double tool_s = median(tool);
        state.counters["pages"] = static_cast<double>(reference->pages.size());
        state.counters["sections"] = static_cast<double>(reference->sections.size());
        state.counters["pdftotext_ms"] = tool_s * 1000;
        state.counters["import_ms"] = median(parallel) * 1000;
        state.counters["one_worker_ms"] = median(one_worker) * 1000;
        state.counters["ratio"] = median(parallel) / tool_s;
        state.counters["ratio_one_worker"] = median(one_worker) / tool_s;
        state.SetLabel(fmt::format("language {} on {} cores",
                                   ingest::detect_document_language(texts_of(*reference)).value_or("none"),
                                   ingest::machine_cores()));
    }
}

void BM_RealQuickPass(benchmark::State& state, std::string language) {
    const fs::path pdf = manual(language);
    if (skip_when_absent(state, pdf, "debian-reference-" + language)) return;
    measure_quick_pass(state, pdf);
}

// 1158 pages of TeX output with a deep outline and formulas.
void BM_RealQuickPassOctave(benchmark::State& state) {
    if (skip_when_absent(state, kOctaveManual, "octave-doc")) return;
    measure_quick_pass(state, kOctaveManual);
}

// The generated book of import_bench.cpp: 300 pages of a running title, a
// chapter heading every 20 pages, 40 lines of text and the page number.
void BM_GeneratedQuickPass(benchmark::State& state) {
    const char* const kSentences[] = {
        "The cell is the smallest unit of life that can replicate on its own.",
        "Energy flows through an ecosystem from producers to consumers and decomposers.",
        "Water moves through the roots, the stem and the leaves before it evaporates.",
        "Every chemical reaction conserves mass, although the substances change.",
    };
    TempDir dir;
    std::vector<ingest_test::TextPage> pages;
    for (size_t p = 1; p <= 300; ++p) {
        ingest_test::TextPage page;
        page.lines.push_back("A Short Course in Biology");
        if (p % 20 == 1) page.lines.push_back(fmt::format("Chapter {}: Part {} of the course", p / 20 + 1, p / 20 + 1));
        for (size_t line = 0; line < 40; ++line) page.lines.push_back(kSentences[(p + line) % 4]);
        page.lines.push_back(std::to_string(p));
        pages.push_back(std::move(page));
    }
    ingest_test::write_text_pdf(dir.path / "generated.pdf", pages);
    measure_quick_pass(state, dir.path / "generated.pdf");
}

// Pages of `source` drawn at `dpi` into a PDF of pictures only, each page the
// size of the original.
bool write_picture_pdf(const fs::path& source, int first, int count, double dpi, const fs::path& out) {
    ingest::keep_poppler_initialised();
    GError* error = nullptr;
    std::string uri = "file://" + fs::canonical(source).string();
    PopplerDocument* document = poppler_document_new_from_file(uri.c_str(), nullptr, &error);
    if (document == nullptr) {
        if (error) g_error_free(error);
        return false;
    }
    cairo_surface_t* pdf = cairo_pdf_surface_create(out.c_str(), 595, 842);
    bool ok = true;
    for (int index = first - 1; ok && index < first - 1 + count; ++index) {
        PopplerPage* page = poppler_document_get_page(document, index);
        if (page == nullptr) {
            ok = false;
            break;
        }
        double width = 0, height = 0;
        poppler_page_get_size(page, &width, &height);
        const double scale = dpi / 72;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(width * scale),
                                                            static_cast<int>(height * scale));
        cairo_t* draw = cairo_create(image);
        cairo_set_source_rgb(draw, 1, 1, 1);
        cairo_paint(draw);
        cairo_scale(draw, scale, scale);
        poppler_page_render_for_printing(page, draw);
        cairo_destroy(draw);
        g_object_unref(page);

        cairo_pdf_surface_set_size(pdf, width, height);
        cairo_t* sheet = cairo_create(pdf);
        cairo_scale(sheet, 1 / scale, 1 / scale);
        cairo_set_source_surface(sheet, image, 0, 0);
        cairo_paint(sheet);
        cairo_show_page(sheet);
        cairo_destroy(sheet);
        ok = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(image);
    }
    cairo_surface_finish(pdf);
    ok = ok && cairo_surface_status(pdf) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(pdf);
    g_object_unref(document);
    return ok;
}

void BM_RealScannedBook(benchmark::State& state) {
    const fs::path source = manual("en");
    if (skip_when_absent(state, source, "debian-reference-en")) return;
    TempDir dir;
    const fs::path scan = dir.path / "scan.pdf";
    if (!write_picture_pdf(source, kScanFirstPage, kScanPages, kScanDpi, scan)) {
        state.SkipWithError("could not draw the picture pages");
        return;
    }
    // The build tree's resources folder, two levels above this program.
    ingest::bundled_ocr::set_ocr_resource_dir(
        fs::canonical("/proc/self/exe").parent_path().parent_path().parent_path() / "resources" / "ocr");
    const int count = rounds("QD_OCR_ROUNDS", 1);

    for (auto _ : state) {
        std::vector<double> serial, parallel;
        std::optional<std::vector<std::string>> reference;
        for (int round = 0; round < count; ++round) {
            for (std::size_t workers : {std::size_t{1}, std::size_t{0}}) {
                common::Result<ingest::Document> document = common::fail("not run");
                double took = seconds_of([&] {
                    document = ingest::load_pdf_document(scan, "Scanned", true, {.ocr_workers = workers});
                });
                if (!document) {
                    state.SkipWithError(document.error().display().c_str());
                    return;
                }
                if (!reference) reference = texts_of(*document);
                if (texts_of(*document) != *reference) {
                    state.SkipWithError("the recognised texts differ between worker counts");
                    return;
                }
                (workers == 1 ? serial : parallel).push_back(took);
            }
        }
        std::size_t recognised = 0;
        for (const std::string& text : *reference) recognised += text.empty() ? 0 : 1;
        state.counters["pages"] = kScanPages;
        state.counters["recognised"] = static_cast<double>(recognised);
        state.counters["serial_s"] = median(serial);
        state.counters["parallel_s"] = median(parallel);
        state.counters["ratio"] = median(parallel) / median(serial);
        state.SetLabel(fmt::format("{} pages at once on {} cores", ingest::bundled_ocr::parallel_recognitions(),
                                   ingest::machine_cores()));
    }
}

BENCHMARK_CAPTURE(BM_RealQuickPass, en, std::string("en"))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RealQuickPass, es, std::string("es"))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RealQuickPass, fr, std::string("fr"))->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealQuickPassOctave)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GeneratedQuickPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RealScannedBook)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
