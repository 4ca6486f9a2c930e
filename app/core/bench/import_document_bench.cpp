// The cost of importing a 300-page text PDF: the whole blocking import into
// a fresh library (ImportDocument: read, hash, title, quick parse, library
// copy, storing the book, language detection) against the quick parse alone
// (FromPdfInitial), so the import's own share is the difference. The same
// on the two real manuals (RealManual), beside pdftotext in alternating
// rounds (QD_BENCH_ROUNDS, default 3); the window's road on top of this is
// measured by app/e2e/bench_import.py.
#include <benchmark/benchmark.h>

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

#include "bench_library.h"
#include "commands/import/document_import.h"
#include "ingest/document.h"
#include "ingest/tests/text_pdf.h"
#include "runtime/library.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

// A multiple of 20 keeps the chapters whole: a heading on pages 1, 21, ... 281 makes fifteen of
// them.
constexpr int kPages = 300;

// Written once, on first use, and shared by both synthetic benchmarks, which therefore parse the
// same file. They call it before their loops, so writing the PDF is not timed.
const fs::path& book_pdf() {
    static const fs::path pdf = [] {
        std::vector<ingest_test::TextPage> pages;
        for (int page = 1; page <= kPages; ++page) {
            ingest_test::TextPage text;
            // Page 21 gives 21 / 20 + 1 = 2, so "Chapter 2" starts there. A heading page holds 31
            // lines, the others 30.
            if (page % 20 == 1) text.lines.push_back(fmt::format("Chapter {}: Rivers and Rain", page / 20 + 1));
            for (int line = 0; line < 30; ++line)
                text.lines.push_back(fmt::format("Line {} of page {} tells how water moves from the hills to the sea.",
                                                 line, page));
            pages.push_back(std::move(text));
        }
        fs::path path = bench_folder().path / "book.pdf";
        ingest_test::write_text_pdf(path, pages);
        return path;
    }();
    return pdf;
}

void ImportDocument(benchmark::State& state) {
    const fs::path& pdf = book_pdf();
    int run = 0;
    for (auto _ : state) {
        // Opening the library is kept off the clock. The number in the folder name gives each
        // iteration a library that has not seen the book. The clock then runs until the next
        // pause, so destroying the outcome and closing the library count towards the time.
        state.PauseTiming();
        const fs::path library = bench_folder().path / fmt::format("library-{}", ++run);
        auto store = runtime::open_library(library / "study.sqlite3");
        if (!store) return state.SkipWithError(store.error().display().c_str());
        BenchLibrary shared(std::move(*store));
        state.ResumeTiming();
        auto outcome = commands::import_document_blocking(pdf, library / "study.sqlite3", shared);
        if (!outcome) return state.SkipWithError(outcome.error().display().c_str());
        benchmark::DoNotOptimize(outcome->book_id);
    }
}
BENCHMARK(ImportDocument)->Unit(benchmark::kMillisecond);

void FromPdfInitial(benchmark::State& state) {
    const fs::path& pdf = book_pdf();
    for (auto _ : state) {
        // No library is involved, and the document is destroyed inside the loop, so its release is
        // part of the time.
        auto document = ingest::Document::from_pdf_initial(pdf, "Book");
        if (!document) return state.SkipWithError(document.error().display().c_str());
        benchmark::DoNotOptimize(document->pages.size());
    }
}
BENCHMARK(FromPdfInitial)->Unit(benchmark::kMillisecond);

// Wall time from the steady clock, which a change of the system time does not disturb.
double seconds_of(auto&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's list in its order. The list must not be empty. {3,
// 1, 2} gives 2, and {4, 1, 2, 3} gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Without a shell and without copying this process (posix_spawn).
bool run_pdftotext(const fs::path& pdf, const fs::path& out) {
    // The argument array wants writable text, so the paths are copied into strings that live until
    // the child has ended.
    std::string input = pdf.string();
    std::string output = out.string();
    char* argv[] = {const_cast<char*>("pdftotext"), input.data(), output.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawnp(&child, "pdftotext", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // A signal, a non-zero exit or a failed wait all count as failure. So does a missing program,
    // whether the spawn reports it or the child exits with an error.
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Times the three contenders one after another in each round, so that a slow spell of the machine
// touches them all, and reports medians as counters. The benchmark's own time is the sum of all
// rounds and includes opening the libraries; compare the counters instead.
void RealManual(benchmark::State& state, const fs::path& pdf) {
    if (!fs::exists(pdf)) return state.SkipWithError(("skipped: " + pdf.string() + " is missing").c_str());
    const char* rounds_text = std::getenv("QD_BENCH_ROUNDS");
    // Unset gives 3 rounds. Zero, a negative number or text without a number gives 1, which also
    // keeps the lists for `median` from being empty.
    const int rounds = std::max(1, rounds_text ? std::atoi(rounds_text) : 3);
    int run = 0;
    for (auto _ : state) {
        std::vector<double> tool, core, command;
        for (int round = 0; round < rounds; ++round) {
            bool ok = true;
            tool.push_back(seconds_of([&] { ok = run_pdftotext(pdf, bench_folder().path / "manual.txt"); }));
            if (!ok) return state.SkipWithError("pdftotext failed");
            core.push_back(seconds_of([&] { ok = ingest::Document::from_pdf_initial(pdf, "Book").has_value(); }));
            if (!ok) return state.SkipWithError("the quick pass failed");
            // `run` goes on counting over the rounds, so no round imports into a library that
            // already holds the manual.
            const fs::path library = bench_folder().path / fmt::format("manual-{}", ++run);
            auto store = runtime::open_library(library / "study.sqlite3");
            if (!store) return state.SkipWithError(store.error().display().c_str());
            BenchLibrary shared(std::move(*store));
            // Only a placeholder to assign to from inside the timed step.
            common::Result<commands::ImportOutcome> outcome = common::fail("not run");
            command.push_back(seconds_of(
                [&] { outcome = commands::import_document_blocking(pdf, library / "study.sqlite3", shared); }));
            if (!outcome) return state.SkipWithError(outcome.error().display().c_str());
            // A book handed to recognition has not gone the way of a text PDF, so its time could
            // not be compared with pdftotext.
            if (outcome->ocr_source) return state.SkipWithError("a text PDF was given to recognition");
        }
        const double tool_s = median(tool);
        state.counters["pdftotext_ms"] = tool_s * 1000;
        state.counters["core_ms"] = median(core) * 1000;
        state.counters["command_ms"] = median(command) * 1000;
        // Ratios are relative to pdftotext: with medians of 2 s for the tool and 3 s for the
        // import, `command_ratio` is 1.5.
        state.counters["core_ratio"] = median(core) / tool_s;
        state.counters["command_ratio"] = median(command) / tool_s;
    }
}
// One iteration is enough because the rounds repeat the work inside it. Real time is used since
// pdftotext runs in a child process.
BENCHMARK_CAPTURE(RealManual, octave, fs::path("/usr/share/doc/octave/octave.pdf"))
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(RealManual, debian_reference, fs::path("/usr/share/debian-reference/debian-reference.en.pdf"))
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
