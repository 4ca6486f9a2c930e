// Damaged and odd books through the whole blocking import, each into a fresh
// library: PDFs whose page list names one page 100,000 times, whose catalog
// holds an array nested a million deep, whose page has a 50 MB content stream
// (as it is, and deflated), whose page tree loops; text files of one 100 MB
// line of words and of 100 MB of ordinary lines. For each: the seconds the
// import takes, how far the process's resident size rose above what it was
// before (peak_mb), what it is left at afterwards (after_mb, against
// before_mb), and the pages stored or the refusal. The goals: every input
// ends within 60 s, under 1.5 GB, and a text import peaks at about three
// times its file's size.
//
//   build/release/app/core/app_core_bench --benchmark_filter=DamagedBook
#include <benchmark/benchmark.h>


#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>

#include "bench_library.h"
#include "commands/import/document_import.h"
#include "ingest/tests/damaged_pdf.h"
#include "runtime/library.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMegabyte = 1024 * 1024;

// A field of /proc/self/status in megabytes.
double status_mb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field)) return std::stod(line.substr(std::string_view(field).size())) / 1024;
    }
    return 0;
}

// Starts the peak resident size afresh from the current size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A 50 MB content stream on page 1, a small page 2.
std::string big_content(bool deflate) {
    ingest_test::OddPdf pdf;
    const std::string content = ingest_test::content_of_size(50 * kMegabyte);
    const int first = deflate ? pdf.page_of(pdf.stream(ingest_test::deflated(content), "/Filter /FlateDecode"))
                              : pdf.page(content);
    const int second = pdf.words_page("A small second page.");
    pdf.finish({first, second}, 2);
    return pdf.bytes();
}

std::string one_line_of_words() {
    std::string text;
    text.reserve(100 * kMegabyte + 16);
    for (std::size_t i = 0; text.size() < 100 * kMegabyte; ++i) text += i % 7 == 0 ? "rain " : "word ";
    return text;
}

std::string ordinary_lines() {
    std::string text;
    text.reserve(100 * kMegabyte + 128);
    for (std::size_t i = 0; text.size() < 100 * kMegabyte; ++i)
        text += fmt::format("Line {} tells how the water of the hills comes down to the sea.\n", i);
    return text;
}

void DamagedBook(benchmark::State& state, const std::string& name, const std::function<std::string()>& make) {
    const fs::path file = bench_folder().path / name;
    {
        std::ofstream out(file, std::ios::binary);
        const std::string bytes = make();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path library = bench_folder().path / fmt::format("library-{}-{}", name, ++run);
        auto store = runtime::open_library(library / "study.sqlite3");
        if (!store) return state.SkipWithError(store.error().display().c_str());
        BenchLibrary shared(std::move(*store));
        const double before = status_mb("VmRSS:");
        reset_peak();
        const auto start = std::chrono::steady_clock::now();
        state.ResumeTiming();
        auto outcome = commands::import_document_blocking(file, library / "study.sqlite3", shared);
        state.PauseTiming();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["seconds"] = seconds;
        state.counters["file_mb"] = static_cast<double>(fs::file_size(file)) / kMegabyte;
        state.counters["before_mb"] = before;
        state.counters["peak_mb"] = status_mb("VmHWM:") - before;
        state.counters["after_mb"] = status_mb("VmRSS:");
        if (outcome) {
            auto pages = shared.lock()->store().pages(outcome->book_id);
            state.counters["pages"] = pages ? static_cast<double>(pages->size()) : -1;
            state.SetLabel("imported");
        } else {
            state.counters["pages"] = 0;
            state.SetLabel(outcome.error().shown());
        }
        fs::remove_all(library);
        state.ResumeTiming();
    }
    fs::remove(file);
}

#define QD_DAMAGED(label, file, maker)                                                     \
    BENCHMARK_CAPTURE(DamagedBook, label, std::string(file), std::function<std::string()>(maker)) \
        ->Iterations(1)                                                                    \
        ->Unit(benchmark::kSecond)                                                         \
        ->UseRealTime()

QD_DAMAGED(page_listed_100000_times, "repeated.pdf", [] { return ingest_test::repeated_page(100000).bytes(); });
QD_DAMAGED(catalog_nested_a_million_deep, "deep.pdf", [] { return ingest_test::deep_catalog(1000000).bytes(); });
QD_DAMAGED(content_stream_of_50_mb, "big.pdf", [] { return big_content(false); });
QD_DAMAGED(deflated_content_stream_of_50_mb, "deflated.pdf", [] { return big_content(true); });
QD_DAMAGED(page_tree_that_loops, "loop.pdf", [] { return ingest_test::looping_tree().bytes(); });
QD_DAMAGED(one_line_of_100_mb, "line.txt", one_line_of_words);
QD_DAMAGED(ordinary_lines_of_100_mb, "lines.txt", ordinary_lines);

}  // namespace
