// Figures of PDF pages end to end: PDFs built through qpdf, the files and
// figure file written into a real folder, the whole-page rendering through a
// stand-in renderer that counts its starts, and the reuse of stored work.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "figures/image_data.h"
#include "figures/pdf_document_cache.h"
#include "figures/pdf_images.h"
#include "figures/pdf_page_figures.h"
#include "figures/pdf_page_image.h"
#include "figures/tests/figure_pdf.h"
#include "figures/tests/renderer_stand_in.h"

namespace pdf_page_figures_test {

namespace fs = std::filesystem;
using namespace runtime::figures;
using namespace figures_test;
using H = QPDFObjectHandle;

// Returns fixed text on success, so a comparison with an expected error message fails readably
// instead of reading an error that is not there.
std::string error_of(const auto& result) { return result ? "(succeeded)" : result.error().display(); }

// Builds the exact text of one stored figure, so tests can compare whole figure files byte for
// byte. The caption goes in as it stands: the caller passes either a quoted JSON string or the
// word null. "src" is empty because the picture data is not kept in the figure file.
std::string figure_json(long long page, unsigned index, long long width, long long height, const std::string& file,
                        const std::string& caption) {
    return fmt::format(R"({{"page":{},"index":{},"width":{},"height":{},"src":"","file":"{}","caption":{},)"
                       R"("credit":null,"license":null,"link":null}})",
                       page, index, width, height, file, caption);
}

std::vector<std::string> files_of(const std::vector<Figure>& figures) {
    std::vector<std::string> files;
    for (const Figure& figure : figures) files.push_back(figure.file);
    return files;
}

// The renderer is one object for the whole process, so a script or a start count left by one test
// would reach the next. SetUp therefore installs the failing script again, which also deletes the
// file of counted starts. With rendering failing, calls fall back to the extracted images, which
// is what most checks here look at.
class PdfPageFigures : public ::testing::Test {
protected:
    void SetUp() override {
        renderer().use_failing();
        // Named but not created: the code under test has to make it, and one test relies on it
        // being absent after a failed open.
        folder_ = work_ / "figures" / "3";
    }
    Renderer& renderer() { return Renderer::instance(); }
    fs::path write(FigurePdf& pdf, const std::string& name = "book.pdf") {
        fs::path path = work_ / name;
        pdf.write(path);
        return path;
    }
    // The figures, or none with the error reported.
    std::vector<Figure> figures(const fs::path& pdf, std::int64_t page, std::string_view text = "") {
        // Tests that expect an error call pdf_page_figures directly; this helper treats an error
        // as a test failure.
        auto result = pdf_page_figures(pdf, folder_, page, text);
        // The streamed text is evaluated only when the check fails, so error() is not touched on a
        // successful result.
        EXPECT_TRUE(result) << result.error().display();
        // After an error the empty list lets the test run on. A check for "no figures" would then
        // pass, but the failure recorded above still fails the test.
        return result ? *result : std::vector<Figure>{};
    }

    WorkFolder work_;
    fs::path folder_;
};

// Three of the six images pass. Im1 has 140 x 285 = 39900 pixels, just under 40000; Im3 is 7 times
// as wide as high, while the strip at 6 times is still taken; Im4 has 69500 pixels but is 139
// wide, one below the 140 that Im1 reaches. Indexes count the figures kept, so Im2 becomes index 1
// and Im5 index 2.
TEST_F(PdfPageFigures, ExtractedImagesAndTheirFigureFile) {
    FigurePdf pdf;
    // No decodable picture, just JPEG start and end markers around text. That is enough because
    // DCT data is copied to the .jpg file unchanged, as the last check of the test shows.
    const std::string jpeg = "\xFF\xD8\xFF\xE0 jpeg bytes \xFF\xD9";
    ImageSpec strip;
    strip.width = 600;
    strip.height = 100;
    strip.filter = H::newName("/FlateDecode");
    strip.data = flate(ramp(600 * 100));
    ImageSpec photo;
    photo.width = 300;
    photo.height = 200;
    photo.color_space = H::newName("/DeviceRGB");
    photo.filter = H::newName("/DCTDecode");
    photo.data = jpeg;
    pdf.add_page({{"Im0", pdf.grey_image(200, 200)},
                  {"Im1", pdf.grey_image(140, 285)},
                  {"Im2", pdf.image(strip)},
                  {"Im3", pdf.grey_image(700, 100)},
                  {"Im4", pdf.grey_image(139, 500)},
                  {"Im5", pdf.image(photo)}});
    pdf.add_page();
    fs::path book = write(pdf);
    // Two of these lines count as captions, and they go to the first two figures in order. The
    // spaces and the carriage return around the first are trimmed, "Figure shows" has no number
    // after the word, and "fig." passes in lower case. The third figure is left with null.
    const std::string text = "The heart\r\n"
                             "  Figure 1: A square  \r\n"
                             "Figure shows the heart\n" +
                             ("Figure 9 " + std::string(151, 'x')) + "\n" +  // 160 bytes: too long
                             "fig. 2 wide strip\n";

    std::vector<Figure> found = figures(book, 1, text);
    EXPECT_EQ(renderer().starts(), 1);  // the whole page was preferred, and failed
    ASSERT_EQ(files_of(found), (std::vector<std::string>{"p1_0.png", "p1_1.png", "p1_2.jpg"}));
    // The names come back sorted, and "." sorts before "_", so the figure file precedes its
    // pictures.
    EXPECT_EQ(file_names(folder_), (std::vector<std::string>{"p1.json", "p1_0.png", "p1_1.png", "p1_2.jpg"}));
    EXPECT_EQ(read_bytes(folder_ / "p1.json"),
              "[" + figure_json(1, 0, 200, 200, "p1_0.png", R"("Figure 1: A square")") + "," +
                  figure_json(1, 1, 600, 100, "p1_1.png", R"("fig. 2 wide strip")") + "," +
                  figure_json(1, 2, 300, 200, "p1_2.jpg", "null") + "]");
    // Unlike the stored text, the returned figures do carry "src": it is filled from the picture
    // file when the call answers.
    for (const Figure& figure : found) EXPECT_EQ(figure.src, image_data_url(folder_ / figure.file)) << figure.file;

    auto square = decode_png(read_bytes(folder_ / "p1_0.png"));
    ASSERT_TRUE(square);
    EXPECT_EQ(std::tie(square->width, square->height, square->components), std::tuple(200u, 200u, 1));
    // The decoded pixels have to equal the samples put into the PDF, one grey byte a pixel, so
    // writing the PNG loses nothing.
    EXPECT_EQ(square->pixels, ramp(200 * 200));
    auto wide = decode_png(read_bytes(folder_ / "p1_1.png"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(std::tie(wide->width, wide->height), std::tuple(600u, 100u));
    EXPECT_EQ(wide->pixels, ramp(600 * 100));
    EXPECT_EQ(read_bytes(folder_ / "p1_2.jpg"), jpeg);
}

TEST_F(PdfPageFigures, ImagesSharedWithANeighbouringPageAreLeftOut) {
    FigurePdf pdf;
    // Each image has its own width, from 200 to 250, so a width in the result tells which image
    // was extracted.
    H far = pdf.grey_image(200, 200), own2 = pdf.grey_image(210, 200), own4 = pdf.grey_image(220, 200),
      own5 = pdf.grey_image(230, 200), logo = pdf.grey_image(240, 200), own6 = pdf.grey_image(250, 200);
    pdf.add_page({{"Im0", far}});                      // 1: "far" is on page 3, not a neighbour
    pdf.add_page({{"Im0", own2}});                     // 2
    pdf.add_page({{"Im0", far}});                      // 3
    pdf.add_page({{"Im0", own4}});                     // 4
    pdf.add_page({{"Im0", own5}, {"Im1", logo}});      // 5
    pdf.add_page({{"Im0", logo}, {"Im1", own6}});      // 6
    pdf.add_page({{"Im0", own5}});                     // 7: shares only with page 5
    fs::path book = write(pdf);

    // Reduces a page's figures to their widths, in the order they are returned.
    auto widths = [&](std::int64_t page) {
        std::vector<long long> found;
        for (const Figure& figure : figures(book, page)) found.push_back(figure.width);
        return found;
    };
    EXPECT_EQ(widths(1), std::vector<long long>{200});
    EXPECT_EQ(widths(3), std::vector<long long>{200});
    // Page 5 holds 230 and 240. The 240 image is also on page 6, right beside it, and is dropped
    // from both pages; the 230 image comes back on page 7, two pages on, and is kept on both.
    EXPECT_EQ(widths(5), std::vector<long long>{230});
    EXPECT_EQ(widths(6), std::vector<long long>{250});
    EXPECT_EQ(widths(7), std::vector<long long>{230});
}

TEST_F(PdfPageFigures, AtMostFourFiguresAPage) {
    FigurePdf pdf;
    XObjects six;
    for (int i = 0; i < 6; ++i) six.emplace_back(fmt::format("Im{}", i), pdf.grey_image(200 + i, 200));
    // A flat image first: only images that pass are counted.
    ImageSpec flat;
    flat.data = std::string(200 * 200, '\x7f');
    // "Flat" also sorts before "Im0", so this image comes first whether the page is read in list
    // order or by name. If it used up a place, the figures below would start at index 1 or end at
    // width 202.
    six.insert(six.begin(), {"Flat", pdf.image(flat)});
    pdf.add_page(six);
    std::vector<Figure> found = figures(write(pdf), 1);
    ASSERT_EQ(found.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(found[i].index, i);
        // Index 0 is 200 wide and index 3 is 203 wide; the images of 204 and 205 come after the
        // fourth figure and are dropped.
        EXPECT_EQ(found[i].width, 200 + i);
    }
    EXPECT_EQ(file_names(folder_),
              (std::vector<std::string>{"p1.json", "p1_0.png", "p1_1.png", "p1_2.png", "p1_3.png"}));
}

TEST_F(PdfPageFigures, TheWholePageIsPreferred) {
    // The script writes four plain bytes to the path the renderer is given. They are accepted
    // although they are no PNG, so the test needs no real rendering.
    renderer().use_script("printf page > \"$QUORINDEL_FIGURE_OUTPUT\"");
    FigurePdf pdf;
    pdf.add_page({{"Im0", pdf.grey_image(400, 300)}});
    // 1000 x 100 is 100000 pixels and counts as a large image, but at 10 times as wide as high it
    // is not extracted. Page 2 thus separates the two questions: it has an image, yet gives no
    // figure.
    pdf.add_page({{"Im0", pdf.grey_image(1000, 100)}});  // no figure, but an image
    pdf.add_page();
    fs::path book = write(pdf);

    std::vector<Figure> found = figures(book, 1);
    ASSERT_EQ(found.size(), 1u);
    // The figure for a whole page has size 0 x 0 and a caption made from the page number, and its
    // "src" holds the bytes the script printed, in base64.
    EXPECT_EQ(write_json(found[0]),
              R"({"page":1,"index":0,"width":0,"height":0,"src":"data:image/png;base64,cGFnZQ==",)"
              R"("file":"page-full-v1-1.png","caption":"Original PDF page 1","credit":null,"license":null,"link":null})");
    // The figure file keeps the image, for when rendering fails.
    EXPECT_EQ(read_bytes(folder_ / "p1.json"), "[" + figure_json(1, 0, 400, 300, "p1_0.png", "null") + "]");
    EXPECT_EQ(figures(book, 1), found);
    // The second call gave an equal answer without another start, so the stored rendering was
    // reused.
    EXPECT_EQ(renderer().starts(), 1);

    EXPECT_EQ(pdf_page_has_image(book, 2), true);
    EXPECT_TRUE(figures(book, 2).empty());
    EXPECT_TRUE(figures(book, 3).empty());
    // Neither page started the renderer: page 2 has no extracted figure, page 3 has no image, and
    // no text was passed for either.
    EXPECT_EQ(renderer().starts(), 1);
    // Page 3 already has an empty figure file from the call above. The caption line still leads to
    // a rendering, so the text is looked at on each call and is not part of the stored answer.
    std::vector<Figure> captioned = figures(book, 3, "Diagram 4.1 the loop");
    ASSERT_EQ(captioned.size(), 1u);
    EXPECT_EQ(captioned[0].caption, "Original PDF page 3");
    EXPECT_EQ(renderer().starts(), 2);
}

TEST_F(PdfPageFigures, StoredFigureFilesAnswer) {
    FigurePdf pdf;
    pdf.add_page({{"Im0", pdf.grey_image(200, 200)}, {"Im1", pdf.grey_image(300, 200)}});
    pdf.add_page();
    fs::path book = write(pdf);
    ASSERT_EQ(figures(book, 1).size(), 2u);
    // Kept to prove two things below: that a lost picture does not rewrite the figure file, and
    // that a rebuild produces the same bytes again.
    const std::string stored = read_bytes(folder_ / "p1.json");

    // The book is gone, the figure file still answers.
    fs::rename(book, work_ / "moved.pdf");
    EXPECT_EQ(files_of(figures(book, 1)), (std::vector<std::string>{"p1_0.png", "p1_1.png"}));
    fs::remove(folder_ / "p1_0.png");
    // A figure whose picture is gone is left out of the answer, and the other keeps index 1
    // instead of moving up. The picture is not extracted again.
    std::vector<Figure> left = figures(book, 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].index, 1u);
    EXPECT_EQ(read_bytes(folder_ / "p1.json"), stored);

    // A stored "src" is never served; the array form reads like the object form.
    std::ofstream(folder_ / "p1.json") << R"([{"page":1,"index":1,"width":300,"height":200,"src":"data:x","file":"p1_1.png"},)"
                                       << R"([1,5,300,200,"p1_1.png","Fig 5",null,null,null]])";
    // The array form holds the same fields in the same order as the object form, but without
    // "src", so the file name is its fifth element. Both entries name p1_1.png because p1_0.png
    // was deleted above. The object form may also leave out the caption and the fields after it.
    std::vector<Figure> reread = figures(book, 1);
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_EQ(reread[0].src, image_data_url(folder_ / "p1_1.png"));
    EXPECT_EQ(reread[1].index, 5u);
    EXPECT_EQ(reread[1].caption, "Fig 5");

    // An empty list is an answer too: without a caption line nothing is rendered.
    int starts = renderer().starts();
    std::ofstream(folder_ / "p2.json") << "[]";
    EXPECT_TRUE(figures(book, 2).empty());
    EXPECT_EQ(renderer().starts(), starts);
    EXPECT_TRUE(figures(book, 2, "Figure 2 the page").empty());
    // The caption line asks for a rendering even though the stored list is empty. The renderer
    // fails, so the answer stays empty.
    EXPECT_EQ(renderer().starts(), starts + 1);

    // A figure file that does not read as a list is rebuilt.
    fs::rename(work_ / "moved.pdf", book);
    // Three ways to be unusable: text that does not parse, a list whose entry is too short, and
    // valid JSON that is no list. An empty list is not among them; it counts as an answer.
    for (const char* broken : {"{", "[[1,0]]", "null"}) {
        std::ofstream(folder_ / "p1.json") << broken;
        // Two figures also mean that p1_0.png, deleted earlier, has been written again.
        EXPECT_EQ(figures(book, 1).size(), 2u) << broken;
        EXPECT_EQ(read_bytes(folder_ / "p1.json"), stored) << broken;
    }
}

TEST_F(PdfPageFigures, PagesThatCannotBeExtracted) {
    renderer().use_script("printf page > \"$QUORINDEL_FIGURE_OUTPUT\"");
    FigurePdf pdf;
    pdf.add_page({{"Im0", pdf.grey_image(200, 200)}});
    fs::path book = write(pdf);
    // Both copies hold the same bytes as the book, so a different outcome can come only from the
    // file name.
    fs::copy_file(book, work_ / "book.bin");
    fs::copy_file(book, work_ / "BOOK.PDF");
    const std::string caption = "Figure 1 a square";

    // Not a PDF by name: nothing extracted, nothing rendered.
    EXPECT_TRUE(figures(work_ / "book.bin", 1, caption).empty());
    // The empty list is stored for a file that is not taken as a PDF, so the outcome is remembered
    // like that of a page without images.
    EXPECT_EQ(read_bytes(folder_ / "p1.json"), "[]");
    EXPECT_EQ(renderer().starts(), 0);
    // Figure files are named by page number and not by book. Without this the stored "[]" for page
    // 1 would answer for the next file too.
    fs::remove_all(folder_);

    // The extension in any case.
    EXPECT_EQ(figures(work_ / "BOOK.PDF", 1).size(), 1u);
    EXPECT_EQ(file_names(folder_), (std::vector<std::string>{"p1.json", "p1_0.png", "page-full-v1-1.png"}));
    fs::remove_all(folder_);

    // A missing file or page: an empty figure file, and with a caption line
    // the renderer is still asked (and fails here).
    renderer().use_failing();
    EXPECT_TRUE(figures(work_ / "missing.pdf", 1, caption).empty());
    EXPECT_EQ(read_bytes(folder_ / "p1.json"), "[]");
    // Switching to the failing script set the count back to zero, so this is the first start since
    // then and the page 2 call makes the second.
    EXPECT_EQ(renderer().starts(), 1);
    EXPECT_TRUE(figures(book, 2, caption).empty());
    EXPECT_EQ(read_bytes(folder_ / "p2.json"), "[]");
    EXPECT_EQ(renderer().starts(), 2);
}

// A file that is there but cannot be parsed is an error, while a missing file in the test above
// gave an empty list.
TEST_F(PdfPageFigures, Failures) {
    FigurePdf pdf;
    pdf.add_page({{"Im0", pdf.grey_image(200, 200)}, {"Im1", pdf.grey_image(300, 200)}});
    fs::path book = write(pdf);

    std::ofstream(work_ / "broken.pdf") << "%PDF-1.7 and nothing else";
    auto broken = pdf_page_figures(work_ / "broken.pdf", folder_, 1, "");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "opening " + (work_ / "broken.pdf").string());
    // The failed open leaves no folder and no figure file behind, so no later call can mistake the
    // failure for a page without figures.
    EXPECT_FALSE(fs::exists(folder_));

    std::ofstream(work_ / "file") << "in the way";
    // The parent of the figure folder is a regular file, so the folder cannot be made.
    EXPECT_EQ(error_of(pdf_page_figures(book, work_ / "file" / "3", 1, "")), "Not a directory");

    // The second image cannot be written: the call fails, no figure file is
    // written, the first image stays.
    fs::create_directories(folder_ / "p1_1.png" / "inside");
    // A directory with the name of the second picture stands in its way.
    auto blocked = pdf_page_figures(book, folder_, 1, "");
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().display().ends_with("Is a directory")) << blocked.error().display();
    // p1_1.png in this list is the blocking directory. With no p1.json, the page does not count as
    // done.
    EXPECT_EQ(file_names(folder_), (std::vector<std::string>{"p1_0.png", "p1_1.png"}));
}

TEST_F(PdfPageFigures, ConcurrentCallsShareTheKeptBook) {
    FigurePdf pdf;
    for (int page = 0; page < 8; ++page) pdf.add_page({{"Im0", pdf.grey_image(200 + page, 200)}});
    fs::path book = write(pdf);
    std::vector<std::thread> threads;
    // The threads only store results, each in its own element, and the checks run after the joins.
    // A call that fails or gives another number of figures leaves 0, which differs from the
    // expected widths.
    std::vector<int> widths(8, 0);
    std::vector<int> images(8, 0);
    for (int page = 1; page <= 8; ++page) {
        // The page number is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, page] {
            auto found = pdf_page_figures(book, folder_, page, "");
            if (found && found->size() == 1) widths[page - 1] = static_cast<int>((*found)[0].width);
            auto has_image = pdf_page_has_image(book, page);
            images[page - 1] = has_image && *has_image;
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(widths, (std::vector<int>{200, 201, 202, 203, 204, 205, 206, 207}));
    EXPECT_EQ(images, std::vector<int>(8, 1));
}

TEST(PdfDocumentCache, OneSlotKeepsTheBytesAndEachCallGetsItsOwnDocument) {
    WorkFolder work;
    FigurePdf first, second;
    first.add_page({{"Im0", first.grey_image(200, 200)}});
    second.add_page();
    second.add_page();
    first.write(work / "first.pdf");
    second.write(work / "second.pdf");

    // A document holds the turn until it goes, so each is dropped before the next call.
    std::shared_ptr<const std::string> first_bytes;
    QPDFObjGen first_page;
    {
        auto a = open_pdf_cached(work / "first.pdf");
        ASSERT_TRUE(a) << a.error().display();
        first_bytes = (*a)->bytes;
        ASSERT_EQ((*a)->pages.size(), 1u);
        first_page = (*a)->pages[0].getObjGen();
        // What one caller does to its document stays out of the next one's.
        (*a)->pages[0].removeKey("/Resources");
    }
    {
        auto again = open_pdf_cached(work / "first.pdf");
        ASSERT_TRUE(again);
        // Same pointer, so the file was not read a second time; the document itself is parsed anew
        // from these bytes.
        EXPECT_EQ((*again)->bytes, first_bytes);
        ASSERT_EQ((*again)->pages.size(), 1u);
        EXPECT_EQ((*again)->pages[0].getObjGen(), first_page);
        // The first caller removed the page's resources. Finding the image here shows that the
        // change did not reach this document.
        EXPECT_EQ(page_image_objects((*again)->qpdf, (*again)->pages[0]).size(), 1u);
    }

    // A failed load leaves the slot as it was; the kept bytes serve even
    // after the file is gone.
    auto missing = open_pdf_cached(work / "missing.pdf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "opening " + (work / "missing.pdf").string() + ": No such file or directory");
    fs::rename(work / "first.pdf", work / "moved.pdf");
    {
        auto kept = open_pdf_cached(work / "first.pdf");
        // The slot is found by path, and nothing is at this path now, so the answer comes from the
        // kept bytes.
        ASSERT_TRUE(kept) << kept.error().display();
        EXPECT_EQ((*kept)->bytes, first_bytes);
    }
    fs::rename(work / "moved.pdf", work / "first.pdf");

    // Another file replaces it.
    {
        auto b = open_pdf_cached(work / "second.pdf");
        ASSERT_TRUE(b);
        EXPECT_EQ((*b)->pages.size(), 2u);
    }
    auto reread = open_pdf_cached(work / "first.pdf");
    ASSERT_TRUE(reread);
    // The second book took the only slot, so the first was read from disk again into another
    // string, even though its content is the same.
    EXPECT_NE((*reread)->bytes, first_bytes);
}

// However many threads ask, one parsed book at a time: each call's document
// is alone from its parse to its end.
TEST(PdfDocumentCache, DocumentsOfConcurrentCallsNeverOverlap) {
    WorkFolder work;
    FigurePdf pdf;
    for (int page = 0; page < 40; ++page) pdf.add_page({{"Im0", pdf.grey_image(200, 200)}});
    pdf.write(work / "book.pdf");
    std::atomic<int> open{0};
    std::atomic<int> most{0};
    std::vector<std::thread> threads;
    for (int caller = 0; caller < 8; ++caller) {
        threads.emplace_back([&, caller] {
            for (int call = 0; call < 10; ++call) {
                // The document lives until the end of the loop body, and the counted span below
                // lies inside that life. Two documents alive during their spans at the same time
                // would raise the count to 2.
                auto document = open_pdf_cached(work / "book.pdf");
                if (!document) continue;
                int now = ++open;
                int seen = most.load();
                // Raises the maximum without a lock. When another thread changes it first, the
                // exchange loads the new value into seen and the loop tests again.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                (void)page_image_objects((*document)->qpdf, (*document)->pages[static_cast<size_t>((caller * 10 + call) % 40)]);
                --open;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Exactly 1 also rules out that all calls failed: they would have been skipped and left the
    // maximum at 0.
    EXPECT_EQ(most.load(), 1);
}

TEST(PdfDocumentCache, APageListedTwiceInARepairedFileIsThatPageTwiceOnEveryCall) {
    WorkFolder work;
    // No cross-reference table, and one page listed twice.
    std::ofstream(work / "repaired.pdf") << "%PDF-1.4\n"
                                            "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                                            "2 0 obj << /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >> endobj\n"
                                            "3 0 obj << /Type /Page /MediaBox [0 0 300 300] >> endobj\n"
                                            "trailer << /Root 1 0 R >>\n%%EOF\n";
    // The first round reads the file; the second parses the kept bytes and has to repair them
    // again.
    for (int call = 0; call < 2; ++call) {
        auto document = open_pdf_cached(work / "repaired.pdf");
        ASSERT_TRUE(document) << document.error().display();
        ASSERT_EQ((*document)->pages.size(), 2u) << "call " << call;
        for (QPDFObjectHandle page : (*document)->pages) EXPECT_TRUE(page.isDictionary()) << "call " << call;
        // Both entries are the same object, 3 0, and not a copy made for the second listing.
        EXPECT_EQ((*document)->pages[0].getObjGen(), (*document)->pages[1].getObjGen());
    }
}

}  // namespace pdf_page_figures_test
