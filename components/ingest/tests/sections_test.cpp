/*
 * Exercises the rules that turn section starts or a printed contents page into sections with
 * inclusive page ranges. Page texts are built as vectors in which index i is physical page i + 1,
 * and selected pages are overwritten with contents lines or titles. `printed_contents_sections`
 * has to find the contents page, read its entries, and work out how far printed numbers lie from
 * physical ones by finding the titles in the body. The remaining tests check the pieces
 * separately: closing ranges, rejecting junk titles and recognising heading words.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/sections.h"

namespace sections_test {

using ingest::SectionStart;

TEST(FinishSections, EndsEachSectionBeforeTheNextOfItsLevelOrAbove) {
    std::vector<SectionStart> starts = {
        {"part", "Part One", 5}, {"chapter", "Forces", 5}, {"lesson", "Speed", 6},
        {"lesson", "Mass", 9},   {"chapter", "Energy", 12},
    };
    std::vector<common::OutlineSection> expected = {
        {"part", "Part One", 5, 20}, {"chapter", "Forces", 5, 11}, {"lesson", "Speed", 6, 8},
        {"lesson", "Mass", 9, 11},   {"chapter", "Energy", 12, 20},
    };
    // Speed ends on 8 because Mass starts on 9. Mass ends on 11 because a chapter, which ranks
    // above a lesson, starts on 12. The part has no later start of its own rank, so it runs to the
    // last page.
    EXPECT_EQ(ingest::finish_sections(starts, 20), expected);

    // Two starts on one page: the first still ends on that page.
    std::vector<SectionStart> same_page = {{"chapter", "A", 3}, {"chapter", "B", 3}};
    // Ending A before B starts would give page 2, ahead of A's own start, so the end is held at 3.
    std::vector<common::OutlineSection> same_expected = {{"chapter", "A", 3, 3}, {"chapter", "B", 3, 4}};
    EXPECT_EQ(ingest::finish_sections(same_page, 4), same_expected);
}

TEST(JunkOutlineTitle, Table) {
    struct Case {
        const char* title;
        bool junk;
    };
    // Junk covers blank titles, bare numbers, short codes of letters and digits, and file names in
    // either case. The last row shows that Unicode spaces around a real word do not make it junk.
    const Case cases[] = {
        {"  ", true},
        {"", true},
        {"12", true},
        {"ch01", true},
        {"L3P12", true},
        {"Book Final.PDF", true},
        {"layout.indd", true},
        {"Chapter 1", false},
        {"Introduction", false},
        {"abcdefghij1234567890", false},  // 20 bytes: too long to be a code
        {"\u00a0Preface\u2003", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ingest::is_junk_outline_title(c.title), c.junk) << "'" << c.title << "'";
}

// The pages are filled with text that matches no title, so they count as read but give no offset a
// vote.
std::vector<std::string> blank_pages(size_t n) { return std::vector<std::string>(n, "Some running text here."); }

// A book whose printed page numbers run 12 behind its physical pages.
std::vector<std::string> offset_book() {
    auto pages = blank_pages(70);
    // The lines vary what can precede a page number: dot leaders, a space or a tab. They also
    // include a roman number, a page range and a heading that carries its own page number.
    pages[2] =
        "CONTENTS ....... 5\n"
        "Preface ix\n"
        "Chapter 3 Motion ........ 45\n"
        "3.2 Speed and Velocity 47\n"
        "Chapter 4 Newton's Laws\t52\n"
        "Unit II Energy 60–64\n";
    pages[3] = "Nothing of interest on this page";
    pages[4] = "Neither on this one";
    pages[5] = "Chapter 9 Too Late 66\n";  // after two empty pages: not read
    pages[7] = "PREFACE\nWhy this book was written.";
    // Matching has to ignore case and line breaks. This is physical page 57 and the entry is
    // printed as 45, which gives an offset of 12. The pages at index 58 and 63 give 12 as well (59
    // - 47 and 64 - 52).
    pages[56] = "Chapter 3\nMOTION\nThe study of motion begins here.";
    pages[58] = "3.2 Speed   and\nvelocity are related.";
    pages[63] = "Chapter 4 Newton's laws";
    pages[69] = "Motion is everywhere";  // a later mention votes for another offset
    return pages;
}

TEST(PrintedContents, PlacesEntriesByTheOffsetTheBodySupports) {
    auto sections = ingest::printed_contents_sections(offset_book(), 70);
    ASSERT_TRUE(sections);
    // Chapter 3 lands on 45 + 12 = 57. The preface has a roman number, so the offset does not
    // apply: it is placed on page 8, where its title appears, and runs to the page before Chapter
    // 3.
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Preface", 8, 56},
        {"chapter", "Chapter 3 Motion", 57, 63},
        {"lesson", "3.2 Speed and Velocity", 59, 63},
        {"chapter", "Chapter 4 Newton's Laws", 64, 70},
    };
    // "Unit II Energy" is printed on 60, physical 72: beyond the book.
    EXPECT_EQ(*sections, expected);
}

TEST(PrintedContents, OneVoteTrustsNoOffset) {
    auto pages = offset_book();
    // Only the title on page 57 still supports an offset, and one match could be chance, so
    // entries with arabic numbers are dropped.
    pages[58] = "Something else";
    pages[63] = "Something else";
    pages[69] = "Something else";
    auto sections = ingest::printed_contents_sections(pages, 70);
    ASSERT_TRUE(sections);
    // Only the roman entry, placed where its title was found.
    std::vector<common::OutlineSection> expected = {{"chapter", "Preface", 8, 70}};
    EXPECT_EQ(*sections, expected);
}

TEST(PrintedContents, FindsTheContentsPageOnlyWhereItShould) {
    // The letter v of a roman page number is not stripped from the heading.
    auto pages = blank_pages(50);
    pages[1] = "Contents ....... v\nChapter 1 Forces 3\nChapter 2 Energy 5\n";
    pages[2] = "Chapter 1 Forces";
    pages[4] = "Chapter 2 Energy";
    EXPECT_FALSE(ingest::printed_contents_sections(pages, 50));

    // Only the heading differs from the failing case, so the same entries and titles now yield
    // both chapters.
    pages[1] = "Table of Contents\nChapter 1 Forces 3\nChapter 2 Energy 5\n";
    auto found = ingest::printed_contents_sections(pages, 50);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->size(), 2u);

    // Page 41 is not searched.
    auto late = blank_pages(50);
    // The titles move along with the contents page and agree on an offset of 40 (43 - 3 and 45 -
    // 5). Only the position of the contents page can therefore be the reason for finding nothing.
    late[40] = pages[1];
    late[42] = pages[2];
    late[44] = pages[4];
    EXPECT_FALSE(ingest::printed_contents_sections(late, 50));
}

TEST(PrintedContents, OverflowingPageNumbersAreDroppedNotWrapped) {
    auto pages = blank_pages(20);
    // The first two numbers are 2^64 - 1 and 2^63, neither of which fits a signed 64-bit integer.
    // The other two give an offset of 2 (5 - 3 and 7 - 5). Added in unsigned arithmetic, 2^64 - 1
    // plus 2 would wrap to 1 and look like a valid page.
    pages[0] =
        "índice\n"
        "Capítulo 1 Las fuerzas 18446744073709551615\n"
        "Capítulo 2 La energía 9223372036854775808\n"
        "Capítulo 3 El trabajo 3\n"
        "Capítulo 4 La potencia 5\n";
    pages[3] = "capítulo 1 las fuerzas";
    pages[4] = "capítulo 2 la energía y capítulo 3 el trabajo";
    pages[6] = "capítulo 4 la potencia";
    auto sections = ingest::printed_contents_sections(pages, 20);
    ASSERT_TRUE(sections);
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Capítulo 3 El trabajo", 5, 6},
        {"chapter", "Capítulo 4 La potencia", 7, 20},
    };
    EXPECT_EQ(*sections, expected);
}

TEST(PrintedContents, TooFewEntriesGiveNone) {
    auto pages = blank_pages(10);
    // The chapter's title is found on its printed page, yet the result is false and not a list
    // with one section.
    pages[0] = "Contents\nChapter 1 Forces 2\nSome remark 4\n";
    pages[1] = "Chapter 1 Forces";
    EXPECT_FALSE(ingest::printed_contents_sections(pages, 10));
}

TEST(SectionWords, ContentsHeadingsAndKeywords) {
    for (const char* heading : {"contents", "índice", "table des matières", "विषय-सूची", "tabla de contenidos"})
        EXPECT_TRUE(ingest::is_contents_heading(heading)) << heading;
    // Both lookups compare the whole text exactly and expect lower case, so a caller has to lower
    // the case and strip anything extra first.
    EXPECT_FALSE(ingest::is_contents_heading("Contents"));
    EXPECT_FALSE(ingest::is_contents_heading("contents page"));
    for (const char* word : {"unit", "capítulo", "leçon", "अध्याय", "section"})
        EXPECT_TRUE(ingest::is_section_keyword(word)) << word;
    EXPECT_FALSE(ingest::is_section_keyword("chapters"));
}

}  // namespace sections_test
