// Manuals whose outline names chapters without numbering them, whose front
// matter lists numbered tables led by dots to their pages, and whose title
// is in the document information or on the title page: a generated one, and
// the GNU Octave and Debian reference manuals that scripts/setup installs.
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFOutlineDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ingest/document.h"
#include "ingest/pdf_title.h"
#include "ingest/tests/mini_pdf.h"
#include "ingest/tests/text_pdf.h"

namespace manual_outline_test {

namespace fs = std::filesystem;
using ingest::Document;
using ingest_test::TempFile;
using ingest_test::TextPage;

constexpr const char* kDebianReference = "/usr/share/debian-reference/debian-reference.en.pdf";
constexpr const char* kOctaveManual = "/usr/share/doc/octave/octave.pdf";

// A list of tables of two chapters, then the chapters with two numbered
// lessons each; the outline names the chapters only.
std::vector<TextPage> manual_pages() {
    const std::string leader = " . . . . . . . . . . . . ";
    return {
        TextPage{{"List of Tables", "1.1 List of shell commands" + leader + "2", "1.2 List of editors" + leader + "3",
                  "2.1 List of archive tools" + leader + "4", "2.2 List of package states" + leader + "5"}},
        TextPage{{"Chapter 1", "Tutorials", "1.1 Shell Basics", "The shell reads commands."}},
        TextPage{{"1.2 Editors Compared", "vim and emacs edit text."}},
        TextPage{{"Chapter 2", "Packages", "2.1 Archive Tools", "apt fetches packages."}},
        TextPage{{"2.2 Package States", "dpkg keeps a database."}},
    };
}

TEST(ManualOutline, NumberedLessonsFallInTheOutlinesUnnumberedChaptersAndListingsAddNone) {
    TempFile pdf("manual.pdf");
    ingest_test::write_text_pdf(pdf.path(), manual_pages(), {{"GNU tutorials", 1}, {"Package management", 3}});
    auto document = Document::from_pdf_initial(pdf.path(), "manual");
    ASSERT_TRUE(document) << document.error().display();
    EXPECT_EQ(document->sections, (std::vector<common::OutlineSection>{
                                      {"chapter", "GNU tutorials", 2, 3},
                                      {"lesson", "1.1 Shell Basics", 2, 2},
                                      {"lesson", "1.2 Editors Compared", 3, 3},
                                      {"chapter", "Package management", 4, 5},
                                      {"lesson", "2.1 Archive Tools", 4, 4},
                                      {"lesson", "2.2 Package States", 5, 5},
                                  }));
}

TEST(ManualOutline, ListingLedByDotsGivesNoLessonsWithoutAnOutline) {
    TempFile pdf("listing.pdf");
    std::vector<TextPage> pages = manual_pages();
    ingest_test::write_text_pdf(pdf.path(), pages);
    auto document = Document::from_pdf_initial(pdf.path(), "manual");
    ASSERT_TRUE(document) << document.error().display();
    for (const common::OutlineSection& s : document->sections) EXPECT_GE(s.start_page, 2u) << s.title;
}

// A blank page whose document information holds `title`.
void write_titled_pdf(const fs::path& path, const std::optional<std::string>& title) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 200);
    if (title) cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title->c_str());
    cairo_t* cr = cairo_create(surface);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);
}

TEST(PdfTitle, TheDocumentInformationTitleWhenItReadsAsATitle) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> table = {
        {"Debian Reference", "Debian Reference"},
        {"  Physics for Everyone ", "Physics for Everyone"},
        {"Microsoft Word - notes.doc", std::nullopt},
        {"Untitled", std::nullopt},
        {"Scan 12", std::nullopt},
        {"Scandinavian History", "Scandinavian History"},
        {"ch01", std::nullopt},
        {"my_biology_notes", std::nullopt},
        {"book.pdf", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [title, expected] : table) {
        TempFile pdf("titled.pdf");
        write_titled_pdf(pdf.path(), title);
        EXPECT_EQ(ingest::pdf_document_title(pdf.path()), expected) << title.value_or("(no title)");
    }
    EXPECT_EQ(ingest::pdf_document_title("/nonexistent/quorindel/book.pdf"), std::nullopt);
}

// A title page in the sizes given line by line, then a page of prose.
void write_title_page_pdf(const fs::path& path, std::vector<std::string> lines, std::vector<int> sizes,
                          bool blank_page_first = false) {
    std::vector<TextPage> pages;
    if (blank_page_first) pages.push_back(TextPage{{}});
    pages.push_back(TextPage{std::move(lines), "Helvetica", 11, std::move(sizes)});
    pages.push_back(TextPage{{"The shell reads a line, splits it into words and runs the first word."}});
    ingest_test::write_text_pdf(path, pages);
}

TEST(PdfTitle, WithoutOneTheTitlePagesLargestTypeWhenItStandsOut) {
    struct Case {
        std::vector<std::string> lines;
        std::vector<int> sizes;
        bool blank_page_first;
        std::optional<std::string> expected;
    };
    const std::vector<Case> table = {
        // The title over the author's name and the publisher's lines.
        {{"Debian Reference", "Osamu Aoki", "Published by the Debian project in 2023"}, {24, 14, 11}, true,
         "Debian Reference"},
        // A heading of two lines is one title; the next heading of the same
        // size, further down, is not part of it.
        {{"GNU Octave", "Manual", "A high-level interactive language for numerical computations",
          "Edition 7 for Octave version 7.3.0", "Free Your Numbers", "John W. Eaton"},
         {24, 24, 11, 11, 24, 12}, false, "GNU Octave Manual"},
        // Prose in one type, or a running header above it, names no title.
        {{"Once upon a time there was a shell", "that read lines and ran them for everyone."}, {}, false, std::nullopt},
        {{"Debian Reference", "Chapter 1 and the shell that reads the lines"}, {9, 11}, false, std::nullopt},
        // The largest type holds a file name or a code, or runs too long.
        {{"manual_v2_final", "Osamu Aoki"}, {24, 11}, false, std::nullopt},
        {{"One two three four five six seven eight nine ten eleven twelve thirteen", "Aoki"}, {24, 11}, false,
         std::nullopt},
    };
    for (const Case& c : table) {
        TempFile pdf("title-page.pdf");
        write_title_page_pdf(pdf.path(), c.lines, c.sizes, c.blank_page_first);
        EXPECT_EQ(ingest::pdf_document_title(pdf.path()), c.expected) << c.lines.front();
    }
}

// A chapter or lesson as the outline names and places it.
using Entry = std::pair<std::string, std::size_t>;

struct OutlineLevels {
    std::vector<Entry> top;
    std::vector<Entry> second;
};

// The outline's first two levels as the object reader gives them, with the
// 1-based pages their destinations name, in page order.
OutlineLevels outline_levels(const fs::path& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::map<QPDFObjGen, std::size_t> page_numbers;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
        page_numbers.emplace(page.getObjectHandle().getObjGen(), page_numbers.size() + 1);
    // A named destination may stand for a dictionary holding the
    // destination array under /D, as in the Octave manual.
    auto entry = [&](QPDFOutlineObjectHelper& item) {
        QPDFObjectHandle dest = item.getDest();
        if (dest.isDictionary() && dest.hasKey("/D")) dest = dest.getKey("/D");
        std::size_t page = 0;
        if (dest.isArray() && dest.getArrayNItems() > 0) {
            auto found = page_numbers.find(dest.getArrayItem(0).getObjGen());
            if (found != page_numbers.end()) page = found->second;
        }
        return Entry{item.getTitle(), page};
    };
    OutlineLevels levels;
    QPDFOutlineDocumentHelper outline(pdf);
    for (QPDFOutlineObjectHelper& top : outline.getTopLevelOutlines()) {
        levels.top.push_back(entry(top));
        for (QPDFOutlineObjectHelper& kid : top.getKids()) levels.second.push_back(entry(kid));
    }
    auto by_page = [](const Entry& a, const Entry& b) { return a.second < b.second; };
    std::ranges::stable_sort(levels.top, by_page);
    std::ranges::stable_sort(levels.second, by_page);
    return levels;
}

struct Manual {
    const char* path;
    const char* package;
    const char* title;
};

TEST(RealManuals, TheTitleIsTheBooksAndTheOutlinesTwoLevelsAreItsChaptersAndLessons) {
    const Manual manuals[] = {{kDebianReference, "debian-reference-en", "Debian Reference"},
                              {kOctaveManual, "octave-doc", "GNU Octave"}};
    for (const Manual& manual : manuals) {
        SCOPED_TRACE(manual.path);
        if (!fs::exists(manual.path)) {
            ADD_FAILURE() << manual.package << " is not installed (scripts/setup installs it)";
            continue;
        }
        EXPECT_EQ(ingest::pdf_document_title(manual.path), manual.title);
        const OutlineLevels outline = outline_levels(manual.path);
        auto document = Document::from_pdf_initial(manual.path, manual.title);
        ASSERT_TRUE(document) << document.error().display();
        std::vector<Entry> chapters;
        std::vector<Entry> lessons;
        for (const common::OutlineSection& s : document->sections)
            (s.kind == "lesson" ? lessons : chapters).push_back({s.title, s.start_page});
        EXPECT_EQ(chapters, outline.top);
        EXPECT_EQ(lessons, outline.second);
        EXPECT_FALSE(document->ai_outline_pending);
        // Text layers throughout, a few formula symbols in Octave's among them.
        EXPECT_EQ(document->recognition_pages, std::vector<std::size_t>{});
    }
}

}  // namespace manual_outline_test
