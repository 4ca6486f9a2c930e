// Background recognition after an import: real tesseract on a scanned page
// of a PDF drawn at test time, and long runs fed through the recogniser seam
// over a real library file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "commands/import/document_import.h"
#include "commands/import/import_recognition.h"
#include "pdf_fixtures/pdf_fixtures.h"
#include "import_fixture.h"
#include "ingest/tests/scan_pdf.h"
#include "ingest/tests/text_pdf.h"
#include "store/setting_keys.h"

namespace import_recognition_test {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using commands::Json;
using ingest::bundled_ocr::OcrPage;
using Event = EventLog::Event;

// Two U+FFFD replacement characters in UTF-8. This is also far fewer than eight words, so a page
// holding it counts as one to recognise.
constexpr const char* kDamaged = "\xEF\xBF\xBD\xEF\xBF\xBD";

// EventLog compares payloads as text, so key order and the absence of spaces matter: book 7 at 8
// of 20 is {"bookId":7,"done":8,"total":20}.
Event progress(std::int64_t book, std::size_t done, std::size_t total) {
    return {"book:ocr-progress", fmt::format(R"({{"bookId":{},"done":{},"total":{}}})", book, done, total)};
}
Event ready(std::int64_t book) { return {"book:ocr-ready", std::to_string(book)}; }
Event outline_ready(std::int64_t book) { return {"outline:ready", std::to_string(book)}; }

// Well over eight words, so a page that receives this text no longer needs recognition. The page
// number makes each page's line different, which keeps it from looking like a running head.
std::string body(std::size_t page) {
    return fmt::format("Page {} tells how rivers carry water from the high hills down to the wide sea, "
                       "and how it rises again as rain.",
                       page);
}

// Drives the recognition task directly against the library that ImportTest sets up. A test first
// gets a book, from damaged_book or an import, then calls run with a recogniser of its own and
// reads the outcome from the store and the event log.
class ImportRecognition : public ImportTest {
protected:
    fs::path pdf = dir.path() / "rivers.pdf";
    // Stays 0 until damaged_book or the test sets it; page() and run() use it, so it must be set
    // before either is called.
    std::int64_t book = 0;

    // A book of `count` blank PDF pages whose stored texts are damaged, as a
    // quick import leaves a scan without a usable text layer.
    void damaged_book(std::size_t count) {
        // One blank page is drawn for each stored text, so page numbers agree between the file and
        // the store. A failed ASSERT here leaves only this helper: the calling test goes on, with
        // book still 0.
        ASSERT_TRUE(fixtures::write_blank_pdf(pdf, std::vector<std::pair<double, double>>(count, {612, 792})));
        auto id = store().import_book("Rivers", pdf.string(), "pdf", std::vector<std::string>(count, kDamaged), {});
        ASSERT_TRUE(id) << id.error().display();
        book = *id;
    }
    // Ordinals count from 1 while the recogniser's index counts from 0, so page(5) is the page
    // recognised with index 4.
    store::PageRecord page(std::int64_t ordinal) { return store().pages_in_range(book, ordinal, ordinal).value().at(0); }

    // Runs the task on this thread and answers what it printed.
    std::string run(const commands::PageRecogniser& recognise) {
        ::testing::internal::CaptureStderr();
        // The call returns only when the run is over, so the events and stored pages can be
        // checked at once, with no waiting.
        commands::import_ocr_task(&app, database, pdf, narration, book, recognise);
        return ::testing::internal::GetCapturedStderr();
    }
    std::vector<Event> progress_events() { return app.named("book:ocr-progress"); }
};

TEST_F(ImportRecognition, ScannedPageOfAnImportedPdfIsRecognisedInTheBackground) {
    const fs::path text = dir.path() / "text.pdf";
    const fs::path scan = dir.path() / "scan.pdf";
    ingest_test::write_text_pdf(text, {ingest_test::TextPage{{"The first page has a text layer of its own words."}}});
    ingest_test::write_scan_pdf(scan, "Plants make their food\nfrom sunlight and water.");
    // The scan goes in after the first page, so the finished PDF has the text page as page 1 and
    // the scan as page 2.
    ingest_test::insert_pages(text, scan, 1, pdf);

    Json id = import(pdf);
    ASSERT_TRUE(id.is_number_integer()) << id.dump();
    book = id.get<std::int64_t>();
    // The import answers before recognition has ended; reading events or page texts without this
    // wait would race with the background task.
    wait_for_background_tasks();
    // The page's own "book:ocr-ready", its progress, and the closing "book:ocr-ready".
    EXPECT_EQ(app.named("book:ocr-progress"), std::vector<Event>{progress(book, 1, 1)}) << app.dump();
    EXPECT_EQ(app.named("book:ocr-ready"), std::vector<Event>(2, ready(book))) << app.dump();

    const store::PageRecord scanned = page(2);
    EXPECT_EQ(scanned.text, "Plants make their food\nfrom sunlight and water.");
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(scanned.id)), "1");
    // A missing setting becomes JSON null, so the assertion below reports it instead of the parser
    // throwing on empty input.
    const Json boxes = Json::parse(setting(key::ocr_word_boxes_v1(scanned.id)).value_or("null"));
    ASSERT_TRUE(boxes.is_array() && !boxes.empty()) << boxes.dump();
    EXPECT_EQ(boxes[0]["text"], "Plants");
    // Page 1 had usable text and was never a target, so it carries no recognition mark.
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(page(1).id)), std::nullopt);

    // The page is done: recognising the same PDF again finds nothing to do.
    const std::size_t events = app.events().size();
    // The event count must not move either: a run without targets does not even send the closing
    // "book:ocr-ready".
    EXPECT_EQ(run(commands::recognise_with_bundled_ocr), "");
    EXPECT_EQ(app.events().size(), events);
}

TEST_F(ImportRecognition, TwentyTargetsReportProgressAndRedetectTheOutlineEveryEighth) {
    // Twenty targets cover two full groups of eight and a remainder of four, which must not set
    // off a third outline detection.
    damaged_book(20);
    const std::int64_t rewritten = page(5).id;
    auto recognise = [&](const fs::path&, std::size_t index) -> common::Result<OcrPage> {
        if (index == 4) {
            // Narration replaces the page's text while it is being recognised.
            auto other = store::Store::open_connection(database);
            // The write uses a connection of its own and lands after the page was chosen but
            // before its recognised text comes back. The task has to notice the change and drop
            // its own result.
            EXPECT_TRUE(other && other->update_page_text(rewritten, "Narration wrote this page meanwhile."));
        }
        std::string heading;
        // Indexes 0, 2, 9 and 11 give chapters 1, 3, 10 and 12: two headings among the first eight
        // targets and two among the next eight.
        if (index == 0 || index == 2 || index == 9 || index == 11)
            heading = fmt::format("Chapter {}: Rivers of Region {}\n", index + 1, index + 1);
        return OcrPage{heading + body(index + 1), {{"Page", 0.1f, 0.1f, 0.2f, 0.05f, 91.5f}}};
    };
    EXPECT_EQ(run(recognise).find("Background document recognition unavailable"), std::string::npos);

    std::vector<Event> expected_progress;
    // Page 5 is counted too, although its recognised text is discarded.
    for (std::size_t done = 1; done <= 20; ++done) expected_progress.push_back(progress(book, done, 20));
    EXPECT_EQ(progress_events(), expected_progress);
    // The outline is detected again after targets 8 and 16, before their progress.
    const std::vector<Event> events = app.events();
    std::vector<std::size_t> outline_before;
    // Records the position of the event that follows each "outline:ready". Stopping one short of
    // the end keeps i + 1 within the list, and the last event is checked separately below.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        if (events[i] == outline_ready(book)) outline_before.push_back(i + 1);
    ASSERT_EQ(outline_before.size(), 2u);
    EXPECT_EQ(events[outline_before[0]], progress(book, 8, 20));
    EXPECT_EQ(events[outline_before[1]], progress(book, 16, 20));
    // One section for each of the four headings, so the second detection has added to what the
    // first could see.
    EXPECT_EQ(store().sections(book).value().size(), 4u);
    EXPECT_EQ(events.back(), ready(book));

    EXPECT_EQ(page(1).text, "Chapter 1: Rivers of Region 1\n" + body(1));
    EXPECT_EQ(page(5).text, "Narration wrote this page meanwhile.");
    // No mark is set on the page whose text was kept, since that text did not come from
    // recognition.
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(rewritten)), std::nullopt);
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(page(6).id)), "1");
    // The box values are floats and must be written in their short form; 0.1f widened to double
    // would print as 0.10000000149011612.
    EXPECT_EQ(setting(key::ocr_word_boxes_v1(page(6).id)),
              R"([{"text":"Page","left":0.1,"top":0.1,"width":0.2,"height":0.05,"conf":91.5}])");
    EXPECT_EQ(setting(key::book_source_language(book)), "eng");
}

TEST_F(ImportRecognition, AFailurePrintsOneLineAndAnotherRunResumesAtThatPage) {
    damaged_book(20);
    auto failing = [&](const fs::path&, std::size_t index) -> common::Result<OcrPage> {
        // Index 11 is page 12. The printed line joins the task's page number, this context and the
        // cause, in that order, with colons between them.
        if (index == 11) return common::fail("Recognizing the page", common::Error("tesseract exited with status 1"));
        if (index == 2) return OcrPage{" \n ", {}};  // a blank scan
        return OcrPage{body(index + 1), {}};
    };
    EXPECT_EQ(run(failing),
              "Background document recognition unavailable: OCR stopped on page 12: Recognizing the page: "
              "tesseract exited with status 1\n");
    // The eleven pages before the failure are finished and reported; the failing page adds no
    // progress of its own.
    EXPECT_EQ(progress_events().back(), progress(book, 11, 20));
    EXPECT_EQ(app.events().back(), progress(book, 11, 20));  // no closing events
    EXPECT_EQ(page(3).text, "");
    // A blank result is stored as empty text but still marked as done. Without the mark the page
    // would be taken again, since empty text has fewer than eight words.
    EXPECT_EQ(setting(key::vision_ocr_updated_v1(page(3).id)), "1");
    // The failed page keeps its damaged text, which is what makes the next run choose it again.
    EXPECT_EQ(page(12).text, kDamaged);

    std::vector<std::size_t> seen;
    auto working = [&](const fs::path&, std::size_t index) -> common::Result<OcrPage> {
        seen.push_back(index);
        return OcrPage{body(index + 1), {}};
    };
    EXPECT_EQ(run(working).find("Background document recognition unavailable"), std::string::npos);
    // Pages 12 to 20 are left, which makes nine. Had blank page 3 been retried, the first index
    // would be 2 and the count ten.
    EXPECT_EQ(seen.front(), 11u);
    EXPECT_EQ(seen.size(), 9u);
    // Progress counts the targets of this run alone, so it ends at 9 of 9 and not at 20 of 20.
    EXPECT_EQ(progress_events().back(), progress(book, 9, 9));
    EXPECT_EQ(app.events().back(), ready(book));
}

TEST_F(ImportRecognition, ADeletedBookEndsTheRunQuietly) {
    damaged_book(6);
    auto deleting = [&](const fs::path&, std::size_t index) -> common::Result<OcrPage> {
        if (index == 2) {
            auto other = store::Store::open_connection(database);
            // The book goes while its third page is being recognised, so there is no page left to
            // store that result in.
            EXPECT_TRUE(other && other->delete_book(book));
        }
        return OcrPage{body(index + 1), {}};
    };
    const std::string printed = run(deleting);
    EXPECT_EQ(printed.find("Background document recognition unavailable"), std::string::npos) << printed;
    // The third page is still reported, then the run stops without trying the other three.
    EXPECT_EQ(progress_events().back(), progress(book, 3, 6));
    EXPECT_EQ(app.events().back(), ready(book));  // pages changed before the book went
}

TEST_F(ImportRecognition, APdfWithGoodTextHasNothingToRecognise) {
    ingest_test::write_text_pdf(pdf, {ingest_test::TextPage{{"Every page of this book has a text layer of its own."}},
                                      ingest_test::TextPage{{"The second page has more than eight words as well."}}});
    // This call is given no shell, so any event found below could only come from the run that
    // follows.
    auto id = commands::import_document_blocking(pdf, database, *session->shared_library());
    ASSERT_TRUE(id) << id.error().display();
    book = id->book_id;
    EXPECT_EQ(run(commands::recognise_with_bundled_ocr), "");
    EXPECT_TRUE(app.events().empty());
}

TEST_F(ImportRecognition, APictureBeforeTwentyPagesOfTextIsACoverNotAScan) {
    const fs::path text = dir.path() / "text.pdf";
    const fs::path scan = dir.path() / "scan.pdf";
    // A line of its own on each page: a line on every page is a running head.
    const char* const rivers[] = {"Nile", "Amazon", "Yangtze", "Mississippi", "Yenisei", "Yellow", "Ob",
                                  "Parana", "Congo", "Amur", "Lena", "Mekong", "Mackenzie", "Niger",
                                  "Murray", "Volga", "Indus", "Ganges", "Danube", "Rhine"};
    std::vector<ingest_test::TextPage> pages;
    for (const char* river : rivers)
        pages.push_back(ingest_test::TextPage{{fmt::format("The {} carries water from the high hills down to the sea.", river)}});
    ingest_test::write_text_pdf(text, pages);
    ingest_test::write_scan_pdf(scan, "Rivers");
    // Inserted at index 0, the picture becomes page 1 and the twenty text pages follow it.
    ingest_test::insert_pages(text, scan, 0, pdf);
    auto id = commands::import_document_blocking(pdf, database, *session->shared_library());
    ASSERT_TRUE(id) << id.error().display();
    EXPECT_EQ(id->ocr_source, std::nullopt);
    // A run resumed on the book leaves the cover as it is too.
    book = id->book_id;
    // The recogniser fails the test if it is called at all, so the cover must be ruled out before
    // recognition starts.
    EXPECT_EQ(run([](const fs::path&, std::size_t) -> common::Result<OcrPage> {
                  ADD_FAILURE() << "a page was recognised";
                  return OcrPage{};
              }),
              "");
    EXPECT_TRUE(app.events().empty());
}

TEST(PageNeedsOcrRepair, FewWordsOrDamagedText) {
    const std::vector<store::PageRecord> pages = {
        {1, 1, "one two three four five six seven"},
        {2, 2, "one two three four five six seven eight"},
        {3, 3, "one two three four five six seven eight (cid:12) (cid:7)"},
        {4, 4, ""},
        {5, 5, "  one\ttwo\nthree  four five six seven eight  "},
        // Two unmapped formula symbols among the words of a text layer.
        {6, 6, "The integral \uF8F9 of the function over the interval \uF8FA is the area under its curve."},
    };
    // Seven words are too few and eight are enough, with tabs, newlines and repeated spaces all
    // separating words. Two (cid:N) marks condemn a page that has its eight words, while two stray
    // symbols among fourteen words do not. The seventh value is for index 6, one past the last
    // page, which must answer false.
    const std::vector<bool> expected = {true, false, true, true, false, false, false};
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ(commands::page_needs_ocr_repair(pages, index), expected[index]) << index;
}

}  // namespace import_recognition_test
