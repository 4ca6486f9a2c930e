// The bounds on the work a damaged or odd PDF can cause the import: a page
// tree that loops gives each page once, one that names a page many times no
// more pages than the file has objects, with their text; a page with more content than the bound is left unread
// for recognition; reading ends at its deadline and at the caller's stop.
// The limits are made small here so that small files reach them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "ingest/document.h"
#include "ingest/pdf_objects.h"
#include "ingest/tests/damaged_pdf.h"
#include "ingest/text_quality.h"

namespace damaged_pdf_test {

using ingest::Document;
using ingest_test::OddPdf;

std::vector<std::string> texts_of(const Document& document) {
    std::vector<std::string> texts;
    for (const auto& page : document.pages) texts.push_back(page.text);
    return texts;
}

common::Result<Document> quick_pass(const OddPdf& pdf, const ingest::PdfImportLimits& limits = {}) {
    return ingest::load_pdf_bytes(pdf.bytes(), {}, "Odd", false, limits);
}

TEST(DamagedPdf, PageTreesThatRepeatOrLoopGiveNoMorePagesThanTheFileHolds) {
    OddPdf huge_count;
    huge_count.finish({huge_count.words_page("One page that claims two billion.")}, 2000000000);
    struct Case {
        const char* name;
        OddPdf pdf;
        std::vector<std::string> texts;
    };
    // Named 5000 times, the page is listed as often as the file has objects
    // (five); its line, on every page, is then a running line.
    const std::vector<std::string> repeated(5, "");
    const Case cases[] = {
        {"a page named 5000 times", ingest_test::repeated_page(5000), repeated},
        {"a page that lists itself and a cycle", ingest_test::looping_tree(),
         {"A page that lists itself.", "A page under a cycle."}},
        {"a count of two billion", huge_count, {"One page that claims two billion."}},
        {"a catalog nested 2000 deep", ingest_test::deep_catalog(2000),
         {"First page words to read.", "Second page words to read."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = quick_pass(c.pdf);
        ASSERT_TRUE(document) << document.error().display();
        EXPECT_EQ(texts_of(*document), c.texts);
        // Every page has its text: nothing to recognise, nothing left unread.
        EXPECT_TRUE(document->recognition_pages.empty());
        EXPECT_FALSE(document->partial);
    }

    const std::string bytes = ingest_test::repeated_page(5000).bytes();
    auto objects = ingest::pdf_bytes_objects(bytes);
    ASSERT_TRUE(objects) << objects.error().display();
    auto pages = ingest::pdf_page_list(**objects);
    ASSERT_TRUE(pages) << pages.error().display();
    EXPECT_EQ(pages->size(), (*objects)->getXRefTable().size());
}

TEST(DamagedPdf, APageWithMoreContentThanTheBoundIsLeftUnreadForRecognition) {
    constexpr std::size_t kBound = 4096;
    const std::string large = ingest_test::content_of_size(3 * kBound);
    OddPdf pdf;
    const int first = pdf.words_page("Page one has words.");
    const int plain = pdf.page(large);
    // Deflated, the stored bytes are far below the bound; decoded, above it.
    const int deflated = pdf.page_of(pdf.stream(ingest_test::deflated(large), "/Filter /FlateDecode"));
    const int form = pdf.objects().add(ingest_test::pdf_stream(
        fmt::format("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> >>",
                    pdf.font()),
        large));
    const int drawing_a_form = pdf.page_of(pdf.stream("/Big Do"), 0, fmt::format("/XObject << /Big {} 0 R >>", form));
    const int last = pdf.words_page("The last page has words too.");
    pdf.finish({first, plain, deflated, drawing_a_form, last}, 5);

    const std::string marker(ingest::kUnreadablePageMarker);
    auto bounded = quick_pass(pdf, {.page_content_bytes = kBound});
    ASSERT_TRUE(bounded) << bounded.error().display();
    const std::vector<std::string> expected = {"Page one has words.", marker, marker, marker,
                                               "The last page has words too."};
    EXPECT_EQ(texts_of(*bounded), expected);
    EXPECT_TRUE(bounded->partial);
    EXPECT_EQ(bounded->recognition_pages, (std::vector<std::size_t>{1, 2, 3}));

    // Within the bound every page is read.
    auto whole = quick_pass(pdf);
    ASSERT_TRUE(whole) << whole.error().display();
    EXPECT_FALSE(whole->partial);
    EXPECT_TRUE(whole->recognition_pages.empty());
    for (const std::string& text : texts_of(*whole)) EXPECT_NE(text, marker);
}

TEST(DamagedPdf, ReadingEndsAtItsDeadlineAndAtTheCallersStop) {
    const OddPdf pdf = ingest_test::looping_tree();
    auto late = quick_pass(pdf, {.reading_time = std::chrono::milliseconds(0)});
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().message(), ingest::kPdfTooSlow);

    const std::atomic<bool> stop{true};
    auto stopped = quick_pass(pdf, {.stop = &stop});
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), ingest::kImportStopped);

    std::string text;
    for (int i = 0; i < 2000; ++i) text += "word ";
    auto stopped_text = Document::from_text(text, "Words", &stop);
    ASSERT_FALSE(stopped_text);
    EXPECT_EQ(stopped_text.error().message(), ingest::kImportStopped);
    EXPECT_TRUE(Document::from_text(text, "Words"));
}

}  // namespace damaged_pdf_test
