// The cost of a book digest: writing the snapshot of a 1000-page book with a
// script on every page and hashing the text (DigestSnapshot), the writing
// alone (WriteSnapshot), and hashing the same text alone (HashText), so the
// writer's share of a digest is the difference.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "answer/prompts/mode.h"
#include "commands/cloud/cloud_replies.h"
#include "commands/cloud/sync_records_json.h"
#include "common/sha256.h"

namespace {

// The chapters in `thousand_page_book` are laid out for exactly this number of pages, so the two
// must change together.
constexpr int kPages = 1000;
constexpr int kSentencesPerScript = 16;

// Builds the book from fixed values, dates included, so each run writes and hashes the same text.
store::SyncBook thousand_page_book() {
    store::SyncBook book;
    book.source_sha256 = std::string(64, 'a');
    // The quotes and the line break make the writer take its escaping path; the page text brings
    // line breaks as well.
    book.title = "A \"long\" book\nwith escapes";
    book.category = "Science";
    book.format = "pdf";
    book.mode = std::string(answer::prompts::style_id(answer::prompts::Mode::Brief));
    const std::string paragraph =
        "Cells take in nutrients, turn them into energy and carry out specialised functions. "
        "Each cell holds the hereditary material of the organism and can make copies of itself.\n";
    for (int page = 1; page <= kPages; ++page) {
        std::string text;
        for (int i = 0; i < 10; ++i) text += paragraph;
        book.pages.push_back({page, std::move(text)});
        store::SyncScript script;
        script.language_preference = "en";
        script.teaching_revision = 3;
        script.page_ordinal = page;
        script.mode = std::string(answer::prompts::style_id(answer::prompts::Mode::Brief));
        script.updated_at = "2024-05-01 09:30:00";
        for (int s = 0; s < kSentencesPerScript; ++s) {
            // The dash is outside ASCII, so the writer also meets multi-byte UTF-8 in each
            // sentence.
            script.sentences.push_back(fmt::format("Sentence {} of page {} explains how a cell divides \u2014 twice.", s, page));
            script.text += script.sentences.back() + " ";
        }
        book.scripts.push_back(std::move(script));
        book.narrated_pages.push_back(page);
    }
    // Chapter 0 covers pages 1 to 50 and chapter 19 pages 951 to 1000: twenty sections without gap
    // or overlap.
    for (int chapter = 0; chapter < 20; ++chapter)
        book.sections.push_back({"chapter", fmt::format("Chapter {}", chapter + 1), chapter * 50 + 1, chapter * 50 + 50});
    book.position = store::SyncPosition{500, 3, "2024-05-01 09:31:00"};
    return book;
}

// Kept for the whole run, so the three benchmarks work on the same book and none pays for building
// it again.
const store::SyncBook& book() {
    static const store::SyncBook kBook = thousand_page_book();
    return kBook;
}

// Writes the snapshot once more just to measure it. It is called after the timed loops, so it adds
// nothing to their times.
std::size_t text_size() {
    std::string text;
    commands::serialize_sync_book(text, book());
    return text.size();
}

void DigestSnapshot(benchmark::State& state) {
    // `DoNotOptimize` keeps the compiler from dropping a digest that nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(commands::book_digest(book(), true));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size()));
}

void WriteSnapshot(benchmark::State& state) {
    for (auto _ : state) {
        // A new string each time, so growing the buffer is part of the writer's cost, as it would
        // be for a single snapshot.
        std::string text;
        commands::serialize_sync_book(text, book());
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_size()));
}

void HashText(benchmark::State& state) {
    std::string text;
    // Written before the loop: only the hashing is timed.
    commands::serialize_sync_book(text, book());
    for (auto _ : state) benchmark::DoNotOptimize(common::sha256_hex(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

}  // namespace

// All three report bytes per second over the same text length, so their rates can be compared as
// directly as their times.
BENCHMARK(DigestSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(HashText)->Unit(benchmark::kMillisecond);
