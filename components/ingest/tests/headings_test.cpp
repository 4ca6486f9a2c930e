/*
 * Checks how headings are found in the text of a book, from single lines up to whole sections. The
 * first test covers one line read together with the line after it, the second the choice among
 * repeated sightings of one heading, and the third a run over page texts that ends in sections
 * with first and last pages. The last test covers signatures, under which lines differing in case,
 * spacing or numbers compare equal. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ingest/internal/headings.h"

namespace headings_test {

using ingest::Heading;
using ingest::HeadingOccurrence;

TEST(ParseHeadingLine, Table) {
    struct Case {
        const char* line;
        const char* next;
        std::optional<Heading> expected;
    };
    // The number stays as written, only lower-cased: "CHAPTER IV" gives "iv", not 4. The next line
    // becomes part of the title unless it is a question, a heading itself or starts with a number.
    // A colon lets free text stand as the number, which is why "Unit: L" is a heading and "Unit L"
    // is not.
    const Case cases[] = {
        {"Chapter 3: Forces", "", Heading{"chapter", "3", "Chapter 3: Forces"}},
        {"##Chapter 3: Forces", "", Heading{"chapter", "3", "Chapter 3: Forces"}},
        // Marks followed by a space are read like marks without it.
        {"## Chapter 3: Forces", "", Heading{"chapter", "3", "Chapter 3: Forces"}},
        {"- Unit 2", "", Heading{"unit", "2", "Unit 2"}},
        {"**Lesson 4**", "", Heading{"lesson", "4", "Lesson 4"}},
        {"CHAPTER IV", "THE CELL", Heading{"chapter", "iv", "CHAPTER IV: THE CELL"}},
        {"CHAPTER IV", "What is a cell?", Heading{"chapter", "iv", "CHAPTER IV"}},
        {"CHAPTER IV", "Chapter 5", Heading{"chapter", "iv", "CHAPTER IV"}},
        {"CHAPTER IV", "The cell is the unit of life.",
         Heading{"chapter", "iv", "CHAPTER IV: The cell is the unit of life"}},
        {"UNIT II:", "  Light   and Sound ", Heading{"unit", "ii", "UNIT II: Light and Sound"}},
        {"Chapter 3", "42 pages", Heading{"chapter", "3", "Chapter 3"}},
        {"Unit Three Ecology", "", Heading{"unit", "three", "Unit Three Ecology"}},
        {"Unit L", "", std::nullopt},
        {"Unit: L", "", Heading{"unit", "l", "Unit: L"}},
        {"Lesson: Reading maps", "", Heading{"lesson", "reading maps", "Lesson: Reading maps"}},
        {"Lesson plan", "", std::nullopt},
        {"Chapter summary", "", std::nullopt},
        {"Chapter", "", std::nullopt},
        {"Parte 2 La célula", "", Heading{"part", "2", "Parte 2 La célula"}},
        {"Lección 4 - La célula", "", Heading{"lesson", "4", "Lección 4 - La célula"}},
        {"पाठ 7 जल", "", Heading{"lesson", "7", "पाठ 7 जल"}},
        {"अध्याय-2", "", Heading{"chapter", "2", "अध्याय-2"}},
        {"CAPÍTULO 5", "", Heading{"chapter", "5", "CAPÍTULO 5"}},
        {"Partial derivatives", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ingest::parse_heading_line(c.line, c.next), c.expected) << c.line;

    // The prefix is 10 bytes, so 140 more make 150, the shortest length refused here; cutting one
    // byte gives 149, which still parses.
    std::string long_line = "Chapter 3 " + std::string(140, 'x');
    EXPECT_EQ(long_line.size(), 150u);
    EXPECT_FALSE(ingest::parse_heading_line(long_line, ""));
    EXPECT_TRUE(ingest::parse_heading_line(long_line.substr(0, 149), ""));
}

TEST(PreferHeadingOccurrences, RunsWinOverMentionsAndTheBestTitleIsKept) {
    // Kind and key are fixed, so all occurrences compete to be the start of the same chapter.
    auto occ = [](std::string title, size_t page) {
        return HeadingOccurrence{"chapter", "chapter:3", std::move(title), page};
    };
    // Pages 40 to 42 form a run and beat the lone mention on page 5. Within the run the title from
    // page 40 wins, although the one on page 41 is longer.
    std::vector<HeadingOccurrence> run = {occ("Chapter 3", 5), occ("Chapter 3: Forces and Motion", 40),
                                          occ("Chapter 3 Forces and Motion Revisited Again", 41),
                                          occ("Chapter 3", 42)};
    auto starts = ingest::prefer_heading_occurrences(run, run);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], occ("Chapter 3: Forces and Motion", 40));

    // With no neighbouring pages there is no run, and the later page is expected.
    std::vector<HeadingOccurrence> two = {occ("Chapter 3", 5), occ("Chapter 3", 40)};
    starts = ingest::prefer_heading_occurrences(two, two);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].page, 40u);
}

TEST(HeadingSections, ContentsListingsStartNothingAndSectionsNest) {
    // Indexes count from 0 but sections count pages from 1, so the heading in pages[3] starts a
    // section on page 4.
    std::vector<std::string> pages(12, "Plain running text about the subject.");
    pages[1] = "Contents\nChapter 1 Forces\nChapter 2 Energy\nChapter 3 Light\nUnit I Mechanics";
    pages[3] = "UNIT I\nMechanics\nThis unit covers motion.";
    pages[4] = "Chapter 1\nForces\nA force is a push.";
    pages[5] = "Lesson 1 Pushes\nText.";
    pages[7] = "Chapter 2\nEnergy";
    pages[8] = "Chapter 2\nEnergy";
    pages[11] = "Chapter 3 Light";
    auto sections = ingest::heading_sections(pages, 12);
    // A section ends before the next one of its own kind, or with the section around it: Chapter 2
    // starts on page 8, so Chapter 1 and its lesson both end on 7. The repeat of Chapter 2 on page
    // 9 opens no second section.
    std::vector<common::OutlineSection> expected = {
        {"unit", "UNIT I: Mechanics", 4, 12},
        {"chapter", "Chapter 1: Forces", 5, 7},
        {"lesson", "Lesson 1 Pushes", 6, 7},
        {"chapter", "Chapter 2: Energy", 8, 11},
        {"chapter", "Chapter 3 Light", 12, 12},
    };
    EXPECT_EQ(sections, expected);
    EXPECT_TRUE(ingest::heading_sections(std::vector<std::string>(3, "no headings"), 3).empty());
}

TEST(LineSignature, Table) {
    EXPECT_EQ(ingest::line_signature("Page 12"), "page");
    // The "#" appears only when digits are all the line has; beside other text they simply vanish,
    // as in "Page 12".
    EXPECT_EQ(ingest::line_signature("12"), "#");
    EXPECT_EQ(ingest::line_signature("   "), "");
    EXPECT_EQ(ingest::line_signature("Chapter 3 Forces 41"), ingest::line_signature("CHAPTER 3  Forces 42"));
    EXPECT_EQ(ingest::line_signature("Chapter 3 Forces 41"), "chapter forces");
    EXPECT_EQ(ingest::line_signature("— 7 —"), "— —");
}

}  // namespace headings_test
