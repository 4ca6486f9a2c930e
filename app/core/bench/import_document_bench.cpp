// The cost of importing a 300-page text PDF: the whole blocking import into
// a fresh library (ImportDocument: read, hash, quick parse, library copy,
// storing the book, language scan and detection) against the quick parse
// alone (FromPdfInitial), so the import's own share is the difference.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "commands/document_import.h"
#include "ingest/document.h"
#include "ingest/tests/text_pdf.h"
#include "runtime/library.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 300;

class BenchLibrary : public SharedLibrary {
public:
    explicit BenchLibrary(store::Store store) : store_(std::move(store)) {}
    common::Result<LibraryGuard> lock() override { return LibraryGuard(std::unique_lock(mutex_), store_); }

private:
    std::mutex mutex_;
    store::Store store_;
};

struct Folder {
    fs::path path = fs::temp_directory_path() / fmt::format("qd-import-bench-{}", ::getpid());
    Folder() { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
};

const Folder& bench_folder() {
    static const Folder folder;
    return folder;
}

const fs::path& book_pdf() {
    static const fs::path pdf = [] {
        std::vector<ingest_test::TextPage> pages;
        for (int page = 1; page <= kPages; ++page) {
            ingest_test::TextPage text;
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
        auto document = ingest::Document::from_pdf_initial(pdf, "Book");
        if (!document) return state.SkipWithError(document.error().display().c_str());
        benchmark::DoNotOptimize(document->pages.size());
    }
}
BENCHMARK(FromPdfInitial)->Unit(benchmark::kMillisecond);

}  // namespace
