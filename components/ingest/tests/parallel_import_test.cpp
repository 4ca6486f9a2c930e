// The import on several threads: page texts read by a pool of workers, the
// outline beside them and pages recognised several at a time give exactly
// what one step after another gives, on generated books and, when the
// Debian reference manuals are installed, on real ones; several imports at
// once; the worker threads themselves.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "ingest/bundled_ocr.h"
#include "ingest/document.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/internal/import_threads.h"
#include "ingest/page_language.h"
#include "ingest/tests/mini_pdf.h"
#include "ingest/tests/scan_pdf.h"
#include "ingest/tests/text_pdf.h"

namespace parallel_import_test {

namespace fs = std::filesystem;
using ingest::Document;
using ingest_test::TempFile;
using ingest_test::TextPage;

const char* const kLines[] = {
    "Energy flows through an ecosystem from producers to consumers.",
    "Water moves through the roots, the stem and the leaves.",
    "Every chemical reaction conserves mass, although substances change.",
    "The cell is the smallest unit of life that can replicate on its own.",
    "Light is absorbed by chlorophyll in the leaves of green plants.",
};

// A book of `pages` pages in two fonts, with a running title, chapters every
// ten pages and, when asked, an outline pointing at them.
void write_book(const fs::path& path, std::size_t pages, bool outline) {
    std::vector<TextPage> book;
    std::vector<ingest_test::Bookmark> bookmarks;
    for (std::size_t p = 0; p < pages; ++p) {
        TextPage page;
        page.base_font = p % 3 == 0 ? "Times-Roman" : "Helvetica";
        page.lines.push_back("A Short Course in Biology");
        if (p % 10 == 0) {
            std::string chapter = fmt::format("Chapter {}: Part {} of the course", p / 10 + 1, p / 10 + 1);
            page.lines.push_back(chapter);
            bookmarks.push_back({chapter, p});
        }
        for (std::size_t line = 0; line < 12 + p % 7; ++line) page.lines.push_back(kLines[(p * 3 + line) % 5]);
        page.lines.push_back(std::to_string(p + 1));
        book.push_back(std::move(page));
    }
    ingest_test::write_text_pdf(path, book, outline ? bookmarks : std::vector<ingest_test::Bookmark>{});
}

bool same(const Document& a, const Document& b) {
    return a.title == b.title && a.pages == b.pages && a.sections == b.sections &&
           a.ai_outline_pending == b.ai_outline_pending;
}

std::vector<std::string> texts_of(const Document& document) {
    std::vector<std::string> texts;
    for (const auto& page : document.pages) texts.push_back(page.text);
    return texts;
}

TEST(ParallelPageTexts, AnyNumberOfWorkersGivesTheSerialTexts) {
    TempFile pdf("parallel-book.pdf");
    write_book(pdf.path(), 45, false);
    auto serial = ingest::extract_page_texts(pdf.path());
    ASSERT_TRUE(serial);
    ASSERT_EQ(serial->size(), 45u);
    for (std::size_t workers : {0, 1, 2, 3, 7, 45, 100}) {
        auto parallel = ingest::extract_page_texts_in_parallel(pdf.path(), workers);
        ASSERT_TRUE(parallel) << workers;
        EXPECT_EQ(*parallel, *serial) << workers;
    }
}

// Two pages whose page tree claims `count`.
void write_miscounted(const fs::path& path, int count) {
    std::string bytes =
        ingest_test::text_pdf({TextPage{{"First page text."}}, TextPage{{"Second page text."}}}).bytes();
    std::size_t at = bytes.find("/Count 2");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 8, fmt::format("/Count {}", count));
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ParallelPageTexts, OddPageTreesGiveTheSerialTextsOrNone) {
    // Poppler believes the count: one page, as the serial pass reads it.
    TempFile one("parallel-count-1.pdf");
    write_miscounted(one.path(), 1);
    auto serial = ingest::extract_page_texts(one.path());
    ASSERT_TRUE(serial);
    EXPECT_EQ(ingest::extract_page_texts_in_parallel(one.path(), 2), std::optional(*serial));

    // A page that cannot be read: the serial pass decides where to stop.
    TempFile three("parallel-count-3.pdf");
    write_miscounted(three.path(), 3);
    serial = ingest::extract_page_texts(three.path());
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->size(), 2u);
    EXPECT_FALSE(ingest::extract_page_texts_in_parallel(three.path(), 2));
    EXPECT_FALSE(ingest::extract_page_texts_in_parallel(three.path().string() + ".missing", 2));

    // Both import as before: two pages, the second from its content stream
    // when poppler does not give it.
    for (const fs::path& path : {one.path(), three.path()}) {
        auto document = Document::from_pdf_initial(path, "Miscounted");
        ASSERT_TRUE(document) << document.error().display();
        EXPECT_EQ(texts_of(*document), (std::vector<std::string>{"First page text.", "Second page text."}));
    }
}

TEST(ParallelImport, WorkerCountsAndSimultaneousImportsGiveOneDocument) {
    TempFile pdf("parallel-outline.pdf");
    write_book(pdf.path(), 40, true);
    auto one = ingest::load_pdf_document(pdf.path(), "Biology", false, {.text_workers = 1});
    ASSERT_TRUE(one) << one.error().display();
    ASSERT_EQ(one->pages.size(), 40u);
    ASSERT_EQ(one->sections.size(), 4u);  // from the outline
    EXPECT_EQ(one->sections[1].title, "Chapter 2: Part 2 of the course");
    auto serial = ingest::extract_page_texts(pdf.path());
    ASSERT_TRUE(serial);

    // Several imports at once, each with its own workers and outline reader.
    constexpr int kImports = 4;
    std::vector<std::optional<Document>> results(kImports);
    std::vector<std::thread> imports;
    for (int i = 0; i < kImports; ++i) {
        imports.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                auto document = ingest::load_pdf_document(pdf.path(), "Biology", false,
                                                          {.text_workers = static_cast<std::size_t>(3 + i)});
                if (!document || (results[i] && !same(*results[i], *document))) return results[i].reset();
                results[i] = std::move(*document);
            }
        });
    }
    for (std::thread& import : imports) import.join();
    for (int i = 0; i < kImports; ++i) {
        ASSERT_TRUE(results[i]) << i;
        EXPECT_TRUE(same(*results[i], *one)) << i;
    }
}

// One of the Debian reference manuals, when its package is installed: the
// import, the document language and, when asked, the page texts of the
// parallel pass beside those of the serial one.
void check_manual(const std::string& language, const std::string& document_language, bool compare_serial) {
    fs::path pdf = fmt::format("/usr/share/debian-reference/debian-reference.{}.pdf", language);
    if (!fs::exists(pdf))
        GTEST_SKIP() << "debian-reference-" << language << " is not installed (scripts/setup installs it)";
    auto document = Document::from_pdf_initial(pdf, "Debian Reference");
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_GT(document->pages.size(), 200u);
    EXPECT_GT(document->sections.size(), 20u);
    EXPECT_EQ(ingest::detect_document_language(texts_of(*document)).value_or("none"), document_language);
    if (!compare_serial) return;
    auto serial = ingest::extract_page_texts(pdf);
    ASSERT_TRUE(serial);
    ASSERT_EQ(serial->size(), document->pages.size());
    auto parallel = ingest::extract_page_texts_in_parallel(pdf, 0);
    ASSERT_TRUE(parallel);
    EXPECT_TRUE(*parallel == *serial);
}

TEST(RealBooks, EnglishManual) { check_manual("en", "eng", false); }
TEST(RealBooks, SpanishManual) { check_manual("es", "spa", false); }
// Its first pages are contents whose entries are partly left in English.
TEST(RealBooks, FrenchManual) { check_manual("fr", "fra", true); }

// The OCR resources folder is chosen once per process: the real programs
// are linked into whichever folder it is.
void use_real_ocr_programs() {
    fs::path built = fs::path(QD_BINARY_DIR) / "resources" / "ocr";
    fs::path dir = ingest::bundled_ocr::ocr_resource_dir();
    fs::create_directories(dir);
    for (const char* name : {"foliosnap", "tesseract", "tessdata"}) {
        if (fs::exists(dir / name)) continue;
        fs::create_symlink(fs::canonical(built / name), dir / name);
    }
}

TEST(ParallelRecognition, PagesRecognisedAtOnceGiveTheSerialTexts) {
    use_real_ocr_programs();
    const char* const kScans[] = {"Plants make their food\nfrom sunlight and water.",
                                  "Rivers carry water\ndown to the sea.", "The moon circles\nthe earth every month."};
    TempFile book("parallel-scans.pdf");
    TempFile text("parallel-text.pdf");
    ingest_test::write_text_pdf(text.path(), {TextPage{{"The only page with a text layer of its own."}}});
    fs::path current = text.path();
    std::vector<std::unique_ptr<TempFile>> files;
    for (const char* scan : kScans) {
        files.push_back(std::make_unique<TempFile>(fmt::format("parallel-scan-{}.pdf", files.size())));
        ingest_test::write_scan_pdf(files.back()->path(), scan, "DejaVu Serif 18", 612, 200);
        files.push_back(std::make_unique<TempFile>(fmt::format("parallel-merged-{}.pdf", files.size())));
        ingest_test::insert_pages(current, files[files.size() - 2]->path(), 100, files.back()->path());
        current = files.back()->path();
    }

    auto serial = ingest::load_pdf_document(current, "Scans", true, {.ocr_workers = 1});
    auto parallel = ingest::load_pdf_document(current, "Scans", true, {.ocr_workers = 3});
    ASSERT_TRUE(serial) << serial.error().display();
    ASSERT_TRUE(parallel) << parallel.error().display();
    ASSERT_EQ(serial->pages.size(), 4u);
    EXPECT_EQ(serial->pages[1].text, "Plants make their food from sunlight and water.");
    EXPECT_EQ(serial->pages[3].text, "The moon circles the earth every month.");
    EXPECT_EQ(texts_of(*parallel), texts_of(*serial));
}

TEST(ParallelRecognition, ResultsArriveInJobOrderUntilTheCallerStops) {
    // Pages of a missing file fail at once, so order and stopping are seen
    // without running the recogniser.
    std::vector<ingest::bundled_ocr::PageJob> jobs(20);
    for (std::size_t i = 0; i < jobs.size(); ++i) jobs[i].page_index = i;
    const fs::path missing = fs::temp_directory_path() / "qd-no-such-scan.pdf";

    std::vector<std::size_t> seen;
    ingest::bundled_ocr::recognize_pages(missing, jobs, 4, [&](std::size_t job, auto page) {
        EXPECT_FALSE(page);
        seen.push_back(job);
        return true;
    });
    std::vector<std::size_t> all(jobs.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(seen, all);

    seen.clear();
    ingest::bundled_ocr::recognize_pages(missing, jobs, 4, [&](std::size_t job, auto) {
        seen.push_back(job);
        return job < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_GE(ingest::bundled_ocr::parallel_recognitions(), 1u);
    // One core is left to the program.
    EXPECT_LT(ingest::bundled_ocr::parallel_recognitions() * ingest::bundled_ocr::kTesseractThreadsInPool,
              std::max<std::size_t>(ingest::machine_cores(), 2));
}

TEST(WorkerThreads, EveryJobOnceAndFailuresPassedOn) {
    constexpr std::size_t kJobs = 1000;
    ingest::JobCounter counter(kJobs);
    std::vector<std::atomic<int>> taken(kJobs);
    ingest::run_workers(8, "test-worker", [&](std::size_t) {
        while (auto job = counter.next()) taken[*job]++;
    });
    for (std::size_t i = 0; i < kJobs; ++i) ASSERT_EQ(taken[i].load(), 1) << i;

    EXPECT_THROW(ingest::run_workers(3, "test-worker",
                                     [](std::size_t worker) {
                                         if (worker == 1) throw std::runtime_error("worker failed");
                                     }),
                 std::runtime_error);
    bool ran = false;
    EXPECT_THROW(ingest::run_beside("test-beside", [] { throw std::runtime_error("beside failed"); },
                                    [&] { ran = true; }),
                 std::runtime_error);
    EXPECT_TRUE(ran);

    // jobs, limit, jobs per worker -> workers
    const std::size_t cases[][4] = {{100, 4, 10, 4}, {25, 8, 10, 3}, {0, 8, 10, 1}, {5, 1, 1, 1}, {3, 8, 1, 3}};
    for (const auto& c : cases) EXPECT_EQ(ingest::worker_count(c[0], c[1], c[2]), c[3]) << c[0] << " " << c[1];
    EXPECT_EQ(ingest::worker_count(1000, 0, 1), ingest::machine_cores());
}

}  // namespace parallel_import_test
