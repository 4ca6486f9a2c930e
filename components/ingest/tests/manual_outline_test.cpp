// Manuals whose outline names chapters without numbering them, whose front
// matter lists numbered tables led by dots to their pages, and whose
// document information carries the title: a generated one and the Debian
// reference manual that scripts/setup installs.
#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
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

TEST(DebianReference, TitleAndChaptersFollowTheManualsOwnOutline) {
    if (!fs::exists(kDebianReference)) GTEST_SKIP() << "debian-reference-en is not installed";
    EXPECT_EQ(ingest::pdf_document_title(kDebianReference), "Debian Reference");
    auto document = Document::from_pdf_initial(kDebianReference, "debian-reference.en");
    ASSERT_TRUE(document) << document.error().display();
    std::vector<std::pair<std::string, std::size_t>> chapters;
    for (const common::OutlineSection& s : document->sections)
        if (s.kind != "lesson") chapters.push_back({s.title, s.start_page});
    EXPECT_EQ(chapters, (std::vector<std::pair<std::string, std::size_t>>{
                            {"GNU/Linux tutorials", 29},
                            {"Debian package management", 65},
                            {"The system initialization", 104},
                            {"Authentication and access controls", 114},
                            {"Network setup", 124},
                            {"Network applications", 133},
                            {"GUI System", 147},
                            {"I18N and L10N", 157},
                            {"System tips", 163},
                            {"Data management", 206},
                            {"Data conversion", 227},
                            {"Programming", 242},
                            {"Appendix", 260},
                        }));
    for (const common::OutlineSection& s : document->sections) EXPECT_GE(s.start_page, 29u) << s.title;
}

}  // namespace manual_outline_test
