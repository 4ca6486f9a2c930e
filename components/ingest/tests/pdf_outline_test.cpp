/*
 * Checks how a PDF's embedded bookmarks become parts, chapters and lessons with inclusive, 1-based
 * page ranges. Each test lists bookmarks, has cairo write them into a temporary PDF, and passes
 * that file's path with a page count to `pdf_outline_sections`. The result is either the full list
 * of sections in outline order or false when the outline is of no use. The PDF object deletes its
 * file when destroyed, so it has to stay in scope until the sections are read.
 */
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ingest/internal/pdf_outline.h"

namespace pdf_outline_test {

namespace fs = std::filesystem;

// Bookmarks are listed parents first, since `parent` can only refer to an entry that already has
// its cairo id. `page` is 1-based, as in cairo's link syntax.
struct Bookmark {
    std::string title;
    int page;
    int parent = -1;  // index of an earlier bookmark, -1 for the top level
};

// A PDF written by cairo with `pages` blank pages and the given bookmarks.
class OutlinePdf {
public:
    OutlinePdf(int pages, const std::vector<Bookmark>& bookmarks) {
        // The process id separates test processes running at the same time, and the counter
        // separates several PDFs made within one process.
        path_ = fs::temp_directory_path() /
                ("quorindel-outline-" + std::to_string(getpid()) + "-" + std::to_string(counter_++) + ".pdf");
        cairo_surface_t* surface = cairo_pdf_surface_create(path_.c_str(), 200, 200);
        cairo_t* cr = cairo_create(surface);
        for (int p = 0; p < pages; ++p) cairo_show_page(cr);
        std::vector<int> ids;
        for (const Bookmark& b : bookmarks) {
            // `ids` runs parallel to `bookmarks`, so a parent index translates directly to the id
            // cairo gave it. `at` throws if the index names the bookmark itself or a later one.
            int parent = b.parent < 0 ? CAIRO_PDF_OUTLINE_ROOT : ids.at(static_cast<size_t>(b.parent));
            std::string link = "page=" + std::to_string(b.page);
            ids.push_back(cairo_pdf_surface_add_outline(surface, parent, b.title.c_str(), link.c_str(),
                                                        CAIRO_PDF_OUTLINE_FLAG_OPEN));
        }
        cairo_destroy(cr);
        // Finishing completes the file, so the status is read after it to include write errors,
        // and before the surface is destroyed.
        cairo_surface_finish(surface);
        EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }
    ~OutlinePdf() { fs::remove(path_); }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

TEST(PdfOutline, NestedOutlineGivesChaptersAndLessons) {
    OutlinePdf pdf(12, {
                           {"Chapter 1 Forces", 2},
                           {"1.1 Speed", 3, 0},
                           {"Measuring speed", 4, 1},  // inside a lesson: no section
                           {"1.2 Velocity", 5, 0},
                           {"Chapter 2 Energy", 7},
                           {"2.1 Work", 8, 4},
                           {"UNIT 2 Energy", 10},
                           {"Unit", 11},
                           {"ch01", 12},
                       });
    auto sections = ingest::pdf_outline_sections(pdf.path(), 12);
    ASSERT_TRUE(sections);
    // A section ends on the page before the next one of its own level or above: Chapter 1 starts
    // on 2 and Chapter 2 on 7, giving 2 to 6. "UNIT 2 Energy" counts as a part, so it ends Chapter
    // 2 on page 9 but is not itself ended by the chapter on page 11. A bare "Unit" with no number
    // is a chapter, and "ch01" is left out as junk.
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Chapter 1 Forces", 2, 6}, {"lesson", "1.1 Speed", 3, 4},      {"lesson", "1.2 Velocity", 5, 6},
        {"chapter", "Chapter 2 Energy", 7, 9}, {"lesson", "2.1 Work", 8, 9},       {"part", "UNIT 2 Energy", 10, 12},
        {"chapter", "Unit", 11, 12},
    };
    EXPECT_EQ(*sections, expected);
}

TEST(PdfOutline, JunkOnlyOutlineOrUnreadableFileGivesNone) {
    OutlinePdf junk(3, {{"book.indd", 1}});
    EXPECT_FALSE(ingest::pdf_outline_sections(junk.path(), 3));

    OutlinePdf no_outline(3, {});
    EXPECT_FALSE(ingest::pdf_outline_sections(no_outline.path(), 3));

    EXPECT_FALSE(ingest::pdf_outline_sections("/nonexistent/quorindel/book.pdf", 3));

    fs::path garbage = fs::temp_directory_path() / ("quorindel-garbage-" + std::to_string(getpid()) + ".pdf");
    // The stream is a temporary, so it is closed and its bytes are on disk before the next line
    // reads the file. The header looks like a PDF, which makes the parser fail on the body and not
    // on the first bytes.
    std::ofstream(garbage) << "%PDF-1.4\nthis is not a PDF body\n";
    EXPECT_FALSE(ingest::pdf_outline_sections(garbage, 3));
    fs::remove(garbage);
}

TEST(PdfOutline, EntriesBeyondThePageCountAreDropped) {
    OutlinePdf pdf(6, {{"Chapter One", 1}, {"Chapter Two", 3}, {"Chapter Three", 6}});
    // The PDF has 6 pages but the caller says 4, and the caller's count wins. The bookmark on page
    // 6 is dropped, and Chapter Two, now last, ends on page 4.
    auto sections = ingest::pdf_outline_sections(pdf.path(), 4);
    ASSERT_TRUE(sections);
    std::vector<common::OutlineSection> expected = {{"chapter", "Chapter One", 1, 2}, {"chapter", "Chapter Two", 3, 4}};
    EXPECT_EQ(*sections, expected);
}

TEST(PdfOutline, LargeOutlinesKeepEveryLessonOrAreRefusedWhenTheTopLevelIsTooLong) {
    const int pages = 80;
    // 8 chapters with 42 lessons between them, each lesson with two parts of
    // its own: 134 entries.
    std::vector<Bookmark> outline;
    std::vector<common::OutlineSection> expected;
    for (int c = 0; c < 8; ++c) {
        const int chapter = static_cast<int>(outline.size());
        // Each chapter takes ten pages: 1 to 10, 11 to 20, and so on up to 71 to 80.
        const int start = c * 10 + 1;
        // Two chapters of 6 lessons and six of 5 make 42. With 8 chapters and 84 lesson parts that
        // is 134 entries.
        const int lessons = c < 2 ? 6 : 5;
        outline.push_back({"Chapter " + std::to_string(c + 1), start});
        expected.push_back({"chapter", "Chapter " + std::to_string(c + 1), static_cast<std::size_t>(start),
                            static_cast<std::size_t>(c == 7 ? pages : start + 9)});
        for (int l = 0; l < lessons; ++l) {
            const int lesson = static_cast<int>(outline.size());
            const std::string title = "Lesson " + std::to_string(c + 1) + "." + std::to_string(l + 1);
            outline.push_back({title, start + 1 + l, chapter});
            // These third-level entries are not added to `expected`: they make the outline long
            // but must neither appear as sections nor crowd out lessons.
            outline.push_back({"What " + title + " asks", start + 1 + l, lesson});
            outline.push_back({"What " + title + " shows", start + 1 + l, lesson});
            // Lessons start on successive pages, so all but the last cover one page. In the first
            // chapter they start on pages 2 to 7, and the last one runs from 7 to the chapter's
            // end on 10.
            const int end = l + 1 < lessons ? start + 1 + l : (c == 7 ? pages : start + 9);
            expected.push_back({"lesson", title, static_cast<std::size_t>(start + 1 + l), static_cast<std::size_t>(end)});
        }
    }
    ASSERT_EQ(outline.size(), 134u);
    OutlinePdf large(pages, outline);
    auto sections = ingest::pdf_outline_sections(large.path(), pages);
    ASSERT_TRUE(sections);
    EXPECT_EQ(*sections, expected);

    std::vector<Bookmark> seventy_top;
    // All 70 bookmarks lie within the 80 pages, so it is their number at the top level that causes
    // the refusal. The outline above is longer in total but has only 8 at the top.
    for (int i = 0; i < 70; ++i) seventy_top.push_back({"Chapter " + std::to_string(i + 1), i + 1});
    OutlinePdf refused(pages, seventy_top);
    EXPECT_FALSE(ingest::pdf_outline_sections(refused.path(), pages));

    // The only top-level bookmark is junk, so no top level survives.
    std::vector<Bookmark> seventy_nested = {{"book.pdf", 1}};
    for (int i = 0; i < 70; ++i) seventy_nested.push_back({"Lesson " + std::to_string(i + 1), i + 1, 0});
    OutlinePdf nested(pages, seventy_nested);
    EXPECT_FALSE(ingest::pdf_outline_sections(nested.path(), pages));
}

}  // namespace pdf_outline_test
