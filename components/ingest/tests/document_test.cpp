// The imported document: the PDF pipeline over generated books (text layer
// with running lines, a scanned page, legacy-font pages, broken page trees),
// the OCR-only fallback, the text import, the merge rule and page cleaning.
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/unicode.h"
#include "ingest/bundled_ocr.h"
#include "ingest/document.h"
#include "ingest/internal/kruti_dev.h"
#include "ingest/internal/imported_text.h"
#include "ingest/internal/object_text.h"
#include "ingest/internal/page_cleaning.h"
#include "ingest/internal/pdf_text.h"
#include "ingest/text_quality.h"
#include "ingest/tests/mini_pdf.h"
#include "ingest/tests/scan_pdf.h"
#include "ingest/tests/text_pdf.h"

namespace document_test {

namespace fs = std::filesystem;
using ingest::Document;
using ingest_test::TempFile;
using ingest_test::TextPage;

// Held as std::string so that expectations can join it to other text with +, as the merge table
// does with kMarker + "\nab 1".
const std::string kMarker(ingest::kUnreadablePageMarker);
const std::string kLegacyPrefix(ingest::kUnconvertedLegacyPrefix);

// Besides collecting the texts it checks that page numbers run 1, 2, 3 in list order. The check is
// an EXPECT inside the helper, so a wrong number fails the calling test but the texts still come
// back for comparison.
std::vector<std::string> texts_of(const Document& document) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < document.pages.size(); ++i) {
        EXPECT_EQ(document.pages[i].number, i + 1);
        texts.push_back(document.pages[i].text);
    }
    return texts;
}

// The OCR resources folder is chosen once per process (another test of this
// program may have pointed it at a folder of its own): the real programs
// are linked into whichever folder it is.
void use_real_ocr_programs() {
    // A name that already exists in the folder is left as it is, so several tests of one process
    // can call this in any order. fs::canonical throws when a built program is absent, which ends
    // the calling test there instead of leaving a link to nothing.
    fs::path built = fs::path(QD_BINARY_DIR) / "resources" / "ocr";
    fs::path dir = ingest::bundled_ocr::ocr_resource_dir();
    fs::create_directories(dir);
    for (const char* name : {"foliosnap", "tesseract", "tessdata"}) {
        if (fs::exists(dir / name)) continue;
        // The link target has to be absolute: a relative one would be looked up from the link's
        // own folder, not from the working directory.
        fs::create_symlink(fs::canonical(built / name), dir / name);
    }
}

// Joins count copies with single spaces and none at either end, so the result splits into exactly
// count words; a count of 0 gives an empty string. The page arithmetic of the text import tests
// rests on this.
std::string words(size_t count, const std::string& word = "word") {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += (i ? " " : "") + word;
    return text;
}

// A four-page book: running title on top, page number at the bottom, two
// chapters, and a word hyphenated across lines.
std::vector<TextPage> physics_book() {
    // The title is the same on each page and the number at the bottom differs, which gives both
    // kinds of running line to remove. The chapter headings stand on pages 1 and 3, so the
    // sections found from them must be pages 1-2 and 3-4.
    return {
        TextPage{{"Physics for Everyone", "Chapter 1: Motion", "A body at rest stays at rest", "unless a force acts on it.",
                  "1"}},
        TextPage{{"Physics for Everyone", "Speed is distance divided by time.", "Velocity has a direction.", "2"}},
        TextPage{{"Physics for Everyone", "Chapter 2: Energy", "Energy can change its form", "but is never lost.", "3"}},
        TextPage{{"Physics for Everyone", "Work moves a body along a force.", "Power is work per second.", "4"}},
    };
}

TEST(PdfImport, TextLayerBookLosesRunningLinesAndFindsChapters) {
    TempFile pdf("physics.pdf");
    ingest_test::write_text_pdf(pdf.path(), physics_book());
    // Each page has a text layer, so nothing is left for recognition and the full and the initial
    // pass must agree on texts, sections and the outline flag.
    for (auto load : {&Document::from_pdf, &Document::from_pdf_initial}) {
        auto document = load(pdf.path(), "Physics");
        ASSERT_TRUE(document) << document.error().display();
        EXPECT_EQ(document->title, "Physics");
        EXPECT_EQ(texts_of(*document),
                  (std::vector<std::string>{
                      "Chapter 1: Motion A body at rest stays at rest unless a force acts on it.",
                      "Speed is distance divided by time. Velocity has a direction.",
                      "Chapter 2: Energy Energy can change its form but is never lost.",
                      "Work moves a body along a force. Power is work per second.",
                  }));
        // A section is kind, title, first page and last page, counted from 1 with both ends
        // included. The first chapter ends on the page before the next one starts (3 - 1 = 2), and
        // the last runs to the end of the book.
        EXPECT_EQ(document->sections, (std::vector<common::OutlineSection>{{"chapter", "Chapter 1: Motion", 1, 2},
                                                                           {"chapter", "Chapter 2: Energy", 3, 4}}));
        EXPECT_TRUE(document->ai_outline_pending);  // only heading lines were found
    }
}

TEST(PdfImport, OutlineIsPreferredAndReadBySourceOutline) {
    TempFile pdf("outline.pdf");
    // The outline names its target pages from 0, so 0 and 2 become start pages 1 and 3. Its titles
    // differ from the headings printed in the text, which lets the test tell which of the two
    // sources the sections came from.
    ingest_test::write_text_pdf(pdf.path(), physics_book(), {{"Moving Things", 0}, {"Energy and Work", 2}});
    auto document = Document::from_pdf_initial(pdf.path(), "Physics");
    ASSERT_TRUE(document) << document.error().display();
    std::vector<common::OutlineSection> expected = {{"chapter", "Moving Things", 1, 2},
                                                    {"chapter", "Energy and Work", 3, 4}};
    EXPECT_EQ(document->sections, expected);
    // Sections taken from the file's own outline are final, while the same book without an outline
    // leaves this flag set.
    EXPECT_FALSE(document->ai_outline_pending);

    auto outline = ingest::source_outline(pdf.path());
    ASSERT_TRUE(outline) << outline.error().display();
    // The result holds an optional. An absent outline turns into an empty list here, which fails
    // the comparison instead of reading an empty optional.
    EXPECT_EQ(outline->value_or(std::vector<common::OutlineSection>{}), expected);

    TempFile plain("plain.pdf");
    ingest_test::write_text_pdf(plain.path(), physics_book());
    auto none = ingest::source_outline(plain.path());
    // A readable file without an outline is a success holding no value; only a file that cannot be
    // read is an error. Callers have to tell these two apart.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    TempFile missing("missing.pdf");
    EXPECT_FALSE(ingest::source_outline(missing.path()));
}

TEST(PdfImport, ScannedPageIsRecognisedInTheFullPassOnly) {
    use_real_ocr_programs();
    TempFile text("text.pdf");
    TempFile scan("scan.pdf");
    TempFile book("book.pdf");
    ingest_test::write_text_pdf(text.path(), {TextPage{{"The first page has a text layer of its own."}},
                                              TextPage{{"The last page has a text layer as well."}}});
    ingest_test::write_scan_pdf(scan.path(), "Plants make their food\nfrom sunlight and water.");
    // The scan goes in at index 1, between the two text pages, so the book has three pages and
    // only the middle one lacks a text layer.
    ingest_test::insert_pages(text.path(), scan.path(), 1, book.path());

    auto quick = Document::from_pdf_initial(book.path(), "Plants");
    ASSERT_TRUE(quick) << quick.error().display();
    ASSERT_EQ(quick->pages.size(), 3u);
    EXPECT_EQ(quick->pages[0].text, "The first page has a text layer of its own.");
    EXPECT_EQ(quick->pages[1].text, "");  // left for the background OCR
    EXPECT_EQ(quick->pages[2].text, "The last page has a text layer as well.");
    // recognition_pages counts from 0 while Page::number counts from 1: the second page is listed
    // as 1.
    EXPECT_EQ(quick->recognition_pages, std::vector<std::size_t>{1});

    auto full = Document::from_pdf(book.path(), "Plants");
    ASSERT_TRUE(full) << full.error().display();
    ASSERT_EQ(full->pages.size(), 3u);
    // Recognition must not touch pages that have their own text, so the outer pages are compared
    // with what the quick pass gave.
    EXPECT_EQ(full->pages[0].text, quick->pages[0].text);
    // The line break of the picture's two lines comes out as a space, as it does for lines of a
    // text layer.
    EXPECT_EQ(full->pages[1].text, "Plants make their food from sunlight and water.");
    EXPECT_EQ(full->pages[2].text, quick->pages[2].text);
}

TEST(PdfImport, APictureIsAScanAmongFewPagesOfTextAndACoverAmongManyOfThem) {
    TempFile scan("cover.pdf");
    ingest_test::write_scan_pdf(scan.path(), "Rivers");
    // The two sizes lie on either side of the share of worded pages that makes a text PDF: 10 of
    // 11 is about 91 percent, 20 of 21 about 95. A change of the bound within that gap keeps this
    // test passing.
    for (const std::size_t text_pages : {10, 20}) {
        SCOPED_TRACE(text_pages);
        TempFile text("text.pdf");
        TempFile book("book.pdf");
        std::vector<TextPage> pages;
        for (std::size_t page = 1; page <= text_pages; ++page)
            pages.push_back(TextPage{{"Page " + std::to_string(page) + " tells how rivers carry water to the sea."}});
        ingest_test::write_text_pdf(text.path(), pages);
        // The picture becomes the first page, so when it counts as a scan its index in
        // recognition_pages is 0.
        ingest_test::insert_pages(text.path(), scan.path(), 0, book.path());
        auto document = Document::from_pdf_initial(book.path(), "Rivers");
        ASSERT_TRUE(document) << document.error().display();
        ASSERT_EQ(document->pages.size(), text_pages + 1);
        // 10 of 11 pages with words is not a text PDF; 20 of 21 is.
        EXPECT_EQ(document->recognition_pages, text_pages == 10 ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
    }
}

TEST(PdfImport, LegacyFontPagesAreConvertedOrMarked) {
    TempFile pdf("legacy.pdf");
    // One page for each outcome: an ordinary font whose text stays as it is, a legacy font whose
    // text converts, and a legacy font holding only digits, which gives no Hindi.
    ingest_test::write_text_pdf(pdf.path(), {
                                                TextPage{{"An English page in an ordinary font."}},
                                                TextPage{{"Hkkjr gekjk ns'k gS", "fgUnh gekjh Hkk\"kk gS"}, "KrutiDev010"},
                                                TextPage{{"2024 - 25"}, "KrutiDev010"},
                                            });
    auto document = Document::from_pdf_initial(pdf.path(), "Hindi");
    ASSERT_TRUE(document) << document.error().display();
    auto texts = texts_of(*document);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "An English page in an ordinary font.");
    // Conversion also reorders characters. "fgUnh" has its vowel sign first, as it is drawn, but
    // the result starts with U+0939 and then U+093F, since Unicode stores the sign after its
    // consonant.
    EXPECT_EQ(texts[1], "\u092D\u093E\u0930\u0924 \u0939\u092E\u093E\u0930\u093E \u0926\u0947\u0936 \u0939\u0948 "
                        "\u0939\u093F\u0928\u094D\u0926\u0940 \u0939\u092E\u093E\u0930\u0940 "
                        "\u092D\u093E\u0937\u093E \u0939\u0948");
    // Digits do not convert to readable Hindi: the page is marked for repair.
    EXPECT_EQ(texts[2], kLegacyPrefix + "2024 - 25");
    // The prefix is what later steps go by: a text that carries it has to count as corrupted, and
    // the page is listed for recognition.
    EXPECT_TRUE(ingest::text_looks_corrupted(texts[2]));
    EXPECT_EQ(document->recognition_pages, std::vector<std::size_t>{2});
    // The flag speaks for the whole document and is set although the first page uses an ordinary
    // font.
    EXPECT_TRUE(document->legacy_hindi_fonts);
}

TEST(PdfImport, ATextLayerWithAFewUnmappedSymbolsIsNoPageToRecognise) {
    // "~" stands for a private-use code point, as the bracket pieces of a
    // formula in TeX's symbol fonts do: two of them make a text look
    // corrupted, but a page of words keeps its own text.
    TempFile pdf("formula.pdf");
    // Both pages hold two unmapped symbols. The first has 14 words around them and keeps its text;
    // the second has only "Area" and "x", too little to stand on its own, so it is the one to
    // recognise.
    ingest_test::write_text_pdf(
        pdf.path(), {TextPage{{"The integral ~ of the function over the interval ~ is the area under its curve."},
                              "Helvetica", 11, {}, "F8F9"},
                     TextPage{{"Area ~ x ~"}, "Helvetica", 11, {}, "F8F9"}});
    auto document = Document::from_pdf_initial(pdf.path(), "Calculus");
    ASSERT_TRUE(document) << document.error().display();
    ASSERT_EQ(document->pages.size(), 2u);
    // This holds the premise of the test: if the first page stopped looking corrupted, its absence
    // from recognition_pages would show nothing about the rule for pages of words.
    EXPECT_TRUE(ingest::text_looks_corrupted(document->pages[0].text)) << document->pages[0].text;
    EXPECT_EQ(document->recognition_pages, std::vector<std::size_t>{1});
    EXPECT_FALSE(document->legacy_hindi_fonts);
}

TEST(PdfImport, HeadingsOfAPageLegacyByItsFontAloneComeFromItsConvertedText) {
    // The text itself does not look like a legacy encoding; only the walk of
    // the page's fonts, which may end after the text was read, tells.
    ASSERT_FALSE(ingest::kruti_dev::looks_like_legacy_indic_text("ikB 2\nHkkjrgekjkns'k"));
    // The legacy page stands between two ordinary ones, so the font has to be judged page by page.
    // A verdict that came too late would leave the heading search with the unconverted "ikB 2", in
    // which there is no lesson to find.
    TempFile pdf("legacy-heading.pdf");
    ingest_test::write_text_pdf(pdf.path(), {
                                                TextPage{{"An English page in an ordinary font."}},
                                                TextPage{{"ikB 2", "Hkkjrgekjkns'k"}, "KrutiDev010"},
                                                TextPage{{"An English page in an ordinary font."}},
                                            });
    // The number of text workers changes how the reading of text and the walk of the fonts
    // overlap, but it must not change the texts or the sections.
    for (std::size_t workers : {0, 1}) {
        auto document = ingest::load_pdf_document(pdf.path(), "Hindi", false, {.text_workers = workers});
        ASSERT_TRUE(document) << document.error().display();
        EXPECT_EQ(texts_of(*document)[1], "\u092A\u093E\u0920 2 \u092D\u093E\u0930\u0924\u0939\u092E\u093E"
                                          "\u0930\u093E\u0926\u0947\u0936");
        // Stops the test before sections[0] is read, which would be undefined on an empty list.
        ASSERT_EQ(document->sections.size(), 1u);
        EXPECT_EQ(document->sections[0].kind, "lesson");
        // A heading line with only a word and a number takes the following line as its title,
        // joined with a colon, in the same way as "Chapter 4" over "Rivers and Lakes" in the
        // OCR-only test.
        EXPECT_EQ(document->sections[0].title, "\u092A\u093E\u0920 2: \u092D\u093E\u0930\u0924\u0939\u092E"
                                               "\u093E\u0930\u093E\u0926\u0947\u0936");
        EXPECT_EQ(document->sections[0].start_page, 2u);
    }
}

TEST(PdfImport, UnconvertedLegacyPageIsRecognisedWithTheHindiHint) {
    use_real_ocr_programs();
    // A legacy-font text layer that does not convert, over a picture of
    // other text: OCR replaces the layer's text.
    TempFile pdf("legacy-ocr.pdf");
    // The picture shows "Rivers 2024" and the text layer holds "7777" in a legacy font. The two
    // share no text, so the result shows which of them was used.
    ingest_test::write_scan_pdf(pdf.path(), "Rivers 2024", "DejaVu Sans 28", 612, 396, "7777", "KrutiDev010");
    auto quick = Document::from_pdf_initial(pdf.path(), "Rivers");
    ASSERT_TRUE(quick) << quick.error().display();
    // The quick pass does no recognition: it keeps the layer's digits behind the repair mark, for
    // the full pass to replace.
    EXPECT_EQ(texts_of(*quick), std::vector<std::string>{kLegacyPrefix + "7777"});
    auto full = Document::from_pdf(pdf.path(), "Rivers");
    ASSERT_TRUE(full) << full.error().display();
    // Still no Devanagari after OCR: the page keeps the repair mark.
    EXPECT_EQ(texts_of(*full), std::vector<std::string>{kLegacyPrefix + "Rivers 2024"});
}

TEST(PdfImport, PicturePagesWithFewWordsGoToOcr) {
    use_real_ocr_programs();
    // The invisible text layer is all the text extractor sees; the picture
    // shows other words, which only OCR can add.
    TempFile seven("seven.pdf");
    TempFile eight("eight.pdf");
    // Seven and eight words are the two sides of the bound: a picture page with seven is still
    // recognised, one with eight is taken as having its text. The picture is the same in both
    // files, so only the word count can make the difference.
    ingest_test::write_scan_pdf(seven.path(), "Rivers flow into the sea", "DejaVu Sans 28", 612, 396,
                                "one two three four five six seven");
    ingest_test::write_scan_pdf(eight.path(), "Rivers flow into the sea", "DejaVu Sans 28", 612, 396,
                                "one two three four five six seven eight");
    auto recognised = Document::from_pdf(seven.path(), "Seven");
    ASSERT_TRUE(recognised) << recognised.error().display();
    // None of the picture's words are in the layer, so the merge adds them after it. The merge
    // puts a line feed between the two parts, and page cleaning turns that into the space seen
    // here.
    EXPECT_EQ(texts_of(*recognised),
              std::vector<std::string>{"one two three four five six seven Rivers flow into the sea"});
    auto kept = Document::from_pdf(eight.path(), "Eight");
    ASSERT_TRUE(kept) << kept.error().display();
    // The picture's words are missing on purpose: with eight words in the layer the page is not
    // recognised even in the full pass.
    EXPECT_EQ(texts_of(*kept), std::vector<std::string>{"one two three four five six seven eight"});
}

TEST(PdfImport, EncryptedFilesOpenWithTheEmptyPasswordOnly) {
    TempFile plain("plain-book.pdf");
    ingest_test::write_text_pdf(plain.path(), {TextPage{{"Secret garden text."}}});
    TempFile open_file("empty-password.pdf");
    TempFile locked("locked.pdf");
    // Both files come from the same plain book and have the same owner password. Only the user
    // password differs, so it alone decides whether the file opens.
    for (auto [path, user] : {std::pair{&open_file, ""}, std::pair{&locked, "user secret"}}) {
        QPDF in;
        in.processFile(plain.path().c_str());
        QPDFWriter out(in, path->path().c_str());
        // The six true values after the passwords, and qpdf_r3p_full, grant every permission, so a
        // refusal cannot come from a restriction on extracting text. The last one encrypts the
        // metadata as well.
        out.setR6EncryptionParameters(user, "owner secret", true, true, true, true, true, true, qpdf_r3p_full, true);
        out.write();
    }
    auto document = Document::from_pdf_initial(open_file.path(), "Garden");
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(texts_of(*document), std::vector<std::string>{"Secret garden text."});

    use_real_ocr_programs();
    auto refused = Document::from_pdf_initial(locked.path(), "Garden");
    ASSERT_FALSE(refused);
    // A locked file gets a message of its own, so that the user can tell it from a damaged one,
    // for which the import says that the PDF could not be read or has no pages.
    EXPECT_EQ(refused.error().message(), ingest::kLockedPdf);
}

TEST(PdfImport, ShortExtractionFallsBackPageByPage) {
    // The root claims one page but lists two: poppler reads one page, the
    // object reader two, so the second page's text comes from its content.
    ingest_test::MiniPdf pdf = ingest_test::text_pdf({TextPage{{"First page text."}}, TextPage{{"Second page text."}}});
    std::string bytes = pdf.bytes();
    size_t count = bytes.find("/Count 2");
    // Without this check a changed spelling in the generator would make replace throw on npos
    // instead of giving a clear failure.
    ASSERT_NE(count, std::string::npos);
    // The new text is as long as the old one, 8 characters, so the byte offsets in the
    // cross-reference table still hold. A change of length would damage the file in another way
    // than the one under test.
    bytes.replace(count, 8, "/Count 1");
    TempFile file("short.pdf");
    // The stream is a temporary and is closed at the end of this statement, so the bytes are on
    // disk before the extractor opens the file.
    std::ofstream(file.path(), std::ios::binary) << bytes;

    // Checks the premise first: the extractor returns one page only. If it returned two, the
    // fallback below would not be exercised.
    auto texts = ingest::extract_page_texts(file.path());
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 1u);

    auto document = Document::from_pdf_initial(file.path(), "Short");
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(texts_of(*document), (std::vector<std::string>{"First page text.", "Second page text."}));
}

TEST(PdfImport, ObjectReaderTextFollowsTheContentStream) {
    ingest_test::MiniPdf pdf;
    // Numbers in a TJ array move the next piece by thousandths of the font size. At 11 points -20
    // is a shift of 0.22 points, so "wor" and "ld" stay one word, while -400 is 4.4 points and
    // becomes a space. The Td with a vertical move, T* and a new BT block each begin a new line.
    std::string content = "BT /F1 11 Tf 72 700 Td (Hello) Tj [(wor) -20 (ld) -400 (again)] TJ 0 -14 Td (Next line) Tj "
                          "T* (\\(paren\\)) Tj ET BT (Block two) Tj ET";
    // /Length has to be the exact size of the content, without the line feeds that set it off from
    // the stream keywords.
    int stream = pdf.add(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    pdf.flat_pages({fmt::format("<< >> /Contents {} 0 R", stream)});
    TempFile file("content.pdf");
    pdf.write(file.path());

    QPDF document;
    document.processFile(file.path().c_str());
    // "Hello" and "world" run together because nothing moves the text position between the first
    // Tj and the TJ; the reader adds no space of its own between operators.
    EXPECT_EQ(ingest::object_page_text(document.getAllPages().at(0)), "Helloworld again\nNext line\n(paren)\nBlock two");
}

TEST(PdfImport, UnreadableFilesFallBackToTheRenderersPageCount) {
    use_real_ocr_programs();
    TempFile garbage("garbage.pdf");
    std::ofstream(garbage.path()) << "this is not a PDF at all";
    // Both passes have to end in the same error, so the outcome does not depend on whether
    // recognition was asked for.
    for (bool full : {false, true}) {
        auto document = ingest::load_pdf_document(garbage.path(), "Broken", full);
        ASSERT_FALSE(document);
        EXPECT_EQ(document.error().message(), "This PDF could not be read or has no pages");
        // The object reader's own reason, down to qpdf's words.
        std::vector<std::string> chain = document.error().chain();
        // The chain runs from the general message to the innermost cause: the import's own at 0,
        // the object reader's at 1, qpdf's last. At least three entries are needed for the last to
        // be a cause apart from the other two.
        ASSERT_GE(chain.size(), 3u) << document.error().display();
        EXPECT_EQ(chain[1], "Could not read the PDF");
        EXPECT_FALSE(common::trim_unicode_whitespace(chain.back()).empty()) << document.error().display();
    }

    TempFile scan("scan-only.pdf");
    ingest_test::write_scan_pdf(scan.path(), "Chapter 4\nRivers and Lakes");
    // Calls the fallback directly on a sound scan. Without recognition each page gets the
    // unreadable marker in place of an empty text, there are no headings to find, and the outline
    // is left pending.
    auto quick = ingest::ocr_only_document(scan.path(), "Rivers", false);
    ASSERT_TRUE(quick) << quick.error().display();
    EXPECT_EQ(texts_of(*quick), std::vector<std::string>{kMarker});
    EXPECT_TRUE(quick->sections.empty());
    EXPECT_TRUE(quick->ai_outline_pending);

    auto full = ingest::ocr_only_document(scan.path(), "Rivers", true);
    ASSERT_TRUE(full) << full.error().display();
    // This path keeps the line breaks of the recognised text, where the PDF pipeline joins lines
    // with spaces. The heading search needs them here to join "Chapter 4" with the line below it.
    EXPECT_EQ(texts_of(*full), std::vector<std::string>{"Chapter 4\nRivers and Lakes"});
    EXPECT_EQ(full->sections, (std::vector<common::OutlineSection>{{"chapter", "Chapter 4: Rivers and Lakes", 1, 1}}));
    EXPECT_TRUE(full->ai_outline_pending);
    EXPECT_EQ(full->title, "Rivers");
}

TEST(PageCleaning, RunningLinesAndHyphens) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        std::vector<std::string> expected;
    };
    // The body grows by one word a page, so no body line repeats. Page 3 is the title, "atom atom
    // atom", "middle", "atom atom atom bonds" and "3", and comes out as "atom atom atom middle
    // atom atom atom bonds". "middle" repeats on all nine pages but stays, since it is the third
    // of five lines.
    std::vector<std::string> nine_in, nine_out;
    for (int p = 1; p <= 9; ++p) {
        std::string body = words(static_cast<size_t>(p), "atom");
        nine_in.push_back(fmt::format("Basic Chemistry\n{}\nmiddle\n{} bonds\n{}", body, body, p));
        nine_out.push_back(fmt::format("{} middle {} bonds", body, body));
    }
    // Lines are compared without surrounding blanks, carriage returns or blank lines at the end,
    // so "  Notes  \r" equals "Notes". Only lines near the top or bottom can be dropped: "Same" is
    // third of five and stays, while the second "Head", third of four, goes. On a single page
    // nothing can repeat, so even its number stays.
    std::vector<Case> cases = {
        {"nine pages: title and page numbers go", nine_in, nine_out},
        {"two pages: a zone line on both goes",
         {"Notes\nfirst body\n\n", "  Notes  \r\nsecond body"},
         {"first body", "second body"}},
        {"one page keeps everything", {"Title\nbody\n1"}, {"Title body 1"}},
        {"a repeated middle line stays",
         {"a1\nb1\nSame\nc1\nd1", "a2\nb2\nSame\nc2\nd2", "a3\nb3\nSame\nc3\nd3"},
         {"a1 b1 Same c1 d1", "a2 b2 Same c2 d2", "a3 b3 Same c3 d3"}},
        {"hyphenated word is joined", {"the photo-\n  synthesis of\tplants"}, {"the photosynthesis of plants"}},
        {"a dropped line keeps the hyphen state",
         {"Head\nbio-\nHead\nlogy", "Head\nx\ny", "Head\nz\nw"},
         {"biology", "x y", "z w"}},
    };
    for (const Case& c : cases) {
        // The cleaning works in place and needs the whole list at once, as a running line shows
        // only by comparing pages; the case itself is const, hence the copy.
        std::vector<std::string> pages = c.pages;
        ingest::clean_page_texts(pages);
        EXPECT_EQ(pages, c.expected) << c.name;
    }
}

TEST(MergeRecognized, Table) {
    struct Case {
        std::string existing;
        std::string recognized;
        std::string expected;
    };
    // Text is added when enough of its words are new: 1 of 2 is enough, 1 of 3 is not. A word is
    // known if it occurs anywhere in the page, ignoring case, even inside a longer word. The
    // marker is replaced only by real text; short or damaged text goes below it, so the page still
    // shows as unread. Added lines are trimmed and blank ones dropped.
    std::vector<Case> cases = {
        {"  \n", "  Recognised text \n", "Recognised text"},
        {kMarker, "  Real words here\n", "Real words here"},
        {kMarker, "ab 1", kMarker + "\nab 1"},                  // 3 alphanumerics: appended by the word rule
        {kMarker, kMarker + " more words", kMarker + "\n" + kMarker + " more words"},  // damaged OCR text
        {"Plants need light", "light water", "Plants need light\nlight water"},  // 1 new of 2
        {"Plants need light", "plants need water", "Plants need light"},        // 1 new of 3
        {"Plants need light", "-- ** ..", "Plants need light"},                  // no word with a letter
        {"Plants need light", "Water\r\n\n  Soil here  \nneed", "Plants need light\nWater\nSoil here"},
        {"Photosynthesis", "SYNTH new", "Photosynthesis\nSYNTH new"},            // "synth" is known, "new" is not
    };
    for (const Case& c : cases)
        EXPECT_EQ(ingest::merge_recognized_image_text(c.existing, c.recognized), c.expected)
            << c.existing << " + " << c.recognized;
}

TEST(TextImport, PagesOfFourHundredWordsAndHeadingSections) {
    // The heading marks count as words: "#", "Chapter", "1:" and "Atoms" make 4, and 396 more fill
    // the first page to exactly 400. The second heading therefore opens page 2, which holds 4 +
    // 300 words.
    std::string text = "# Chapter 1: Atoms\n\n" + words(396, "atom") + "\n\n## Chapter 2: Molecules\n" +
                       words(300, "bond") + "\r\n";
    auto document = Document::from_text(text, "Chemistry");
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(document->title, "Chemistry");
    ASSERT_EQ(document->pages.size(), 2u);
    EXPECT_EQ(document->pages[0].number, 1u);
    EXPECT_EQ(document->pages[1].number, 2u);
    EXPECT_EQ(common::split_unicode_whitespace(document->pages[0].text).size(), 400u);
    EXPECT_TRUE(document->pages[0].text.starts_with("# Chapter 1: Atoms atom"));
    EXPECT_TRUE(document->pages[1].text.starts_with("## Chapter 2: Molecules bond"));
    // Titles lose their "#" marks, while the page texts checked above keep them.
    EXPECT_EQ(document->sections, (std::vector<common::OutlineSection>{{"chapter", "Chapter 1: Atoms", 1, 1},
                                                                       {"chapter", "Chapter 2: Molecules", 2, 2}}));
    // Heading lines are enough to settle the outline of a text file; in a PDF the same kind of
    // find leaves it pending.
    EXPECT_FALSE(document->ai_outline_pending);
}

TEST(ImportedText, InvalidBytesAndControlCharactersDoNotLeaveTheImport) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // Each byte that cannot be decoded gives one U+FFFD, so the five bytes of the third case give
    // five. Of the escape sequence only the control byte goes and "[0m" stays as plain text. That
    // string is built with its length, 10, because a plain literal would end at the NUL. Literals
    // are split after \xFF where a following letter would be read as part of the hex number.
    const Case cases[] = {
        {"caf\xC3\xA9 \xE0\xA4\x95", "caf\xC3\xA9 \xE0\xA4\x95"},                 // valid text stays
        {"a\xFF" "b\xC3", "a\uFFFD" "b\uFFFD"},                                  // stray and cut-off bytes
        {"\xC0\xAF\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},              // overlong form, surrogate
        {std::string("a\0b\x01\x1B[0m\x1F" "c", 10), "ab[0mc"},                   // NUL and other controls go
        {"a\tb\nc", "a\tb\nc"},                                                  // tab and line feed stay
        {"a\r\nb\rc\vd\fe", "a\nb\nc\nd\ne"},                                     // other line breaks become LF
        {"\x7F\xC2\x85", "\x7F\xC2\x85"},                                         // DEL and C1 are not C0
    };
    for (const Case& c : cases) EXPECT_EQ(ingest::importable_text(c.bytes), c.text) << c.bytes;
}

TEST(TextImport, AFileOfInvalidUtf8AndNulsImportsAsCleanText) {
    using namespace std::string_literals;
    // The s suffix keeps the NULs, which a const char* would cut off at.
    std::string bytes = "# Chapter 1: Ato\xFFms\0\0\0\n"s + words(50, "caf\xE9") + "\0\r\nend\x01of\rfile"s;
    // The title passes through the same cleaning as the text: its NUL is dropped and the stray
    // byte becomes U+FFFD.
    auto document = Document::from_text(bytes, "Notes\0\xFE"s);
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(document->title, "Notes\uFFFD");
    ASSERT_EQ(document->pages.size(), 1u);
    const std::string& text = document->pages[0].text;
    EXPECT_TRUE(common::is_valid_utf8(text));
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_TRUE(text.starts_with("# Chapter 1: Ato\uFFFDms caf\uFFFD")) << text;
    // The two controls act differently: \x01 vanishes and joins "end" to "of", while the lone
    // carriage return is a line break and so parts "of" from "file".
    EXPECT_TRUE(text.ends_with(" endof file")) << text;
    ASSERT_EQ(document->sections.size(), 1u);
    EXPECT_EQ(document->sections[0].title, "Chapter 1: Ato\uFFFDms");
}

TEST(PdfImport, PageTextsWithNulsAndControlsComeOutClean) {
    // As in a damaged file: poppler reads only the first page, and the
    // object reader's text of the second holds NULs and a control character.
    ingest_test::MiniPdf pdf = ingest_test::text_pdf(
        {TextPage{{"First page text."}}, TextPage{{std::string("Rivers\0\0 and\x01 lakes", 19)}}});
    std::string bytes = pdf.bytes();
    // Again a replacement of equal length, so the file's offsets hold and only the page count is
    // wrong.
    bytes.replace(bytes.find("/Count 2"), 8, "/Count 1");
    TempFile file("controls.pdf");
    std::ofstream(file.path(), std::ios::binary) << bytes;
    QPDF objects;
    objects.processFile(file.path().c_str());
    // Shows that the object reader passes NULs and controls through unchanged, all 19 characters,
    // so the clean text below must come from a later step of the import. Dropping the three
    // control characters leaves the 16 of "Rivers and lakes".
    ASSERT_EQ(ingest::object_page_text(objects.getAllPages().at(1)), std::string("Rivers\0\0 and\x01 lakes", 19));

    auto document = Document::from_pdf_initial(file.path(), "Rivers");
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(texts_of(*document), (std::vector<std::string>{"First page text.", "Rivers and lakes"}));
}

TEST(TextImport, ContentsListingsAndEmptyFiles) {
    // Page 1 lists both chapters: the listing starts nothing, the headings
    // on later pages do.
    std::string text = "Contents\nChapter 1: Atoms\nChapter 2: Molecules\n" + words(400) + "\nChapter 1: Atoms\n" +
                       words(400) + "\nChapter 2: Molecules\n" + words(10);
    auto document = Document::from_text(text, "Chemistry");
    ASSERT_TRUE(document);
    // The listing takes 7 words, so the first body ends at word 407. The heading of chapter 1 is
    // words 408 to 410, on page 2, and that of chapter 2 is words 811 to 813, on page 3. The last
    // page holds words 801 to 823.
    ASSERT_EQ(document->pages.size(), 3u);
    EXPECT_EQ(document->sections, (std::vector<common::OutlineSection>{{"chapter", "Chapter 1: Atoms", 2, 2},
                                                                       {"chapter", "Chapter 2: Molecules", 3, 3}}));

    // A file of nothing but white space counts as empty too, including the no-break space and the
    // ideographic space, which an ASCII-only test would take for text.
    for (const char* empty : {"", " \n\t\r\n \u00A0 \u3000"}) {
        auto none = Document::from_text(empty, "Empty");
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().message(), "The text file is empty.");
    }
}

}  // namespace document_test
