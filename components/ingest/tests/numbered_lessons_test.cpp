/*
 * Feeds small books, given as one string of text per page, to the code that finds chapters and
 * lessons in them, and compares the section lists that come back. A section holds a kind, a title
 * and its first and last page, counted from 1 with both ends included. The first tests build
 * sections from numbered headings such as "1.2 Speed" and cover numbers that must not count as
 * headings. The later ones start from a base list, then check the choice between a contents page
 * and chapter headings, and the letter case helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/numbered_lessons.h"

namespace numbered_lessons_test {

using Pages = std::vector<std::string>;

TEST(NumberedLessons, AddsChaptersAndLessonsFromNumberedHeadings) {
    Pages pages = {
        "Introduction to the book",
        "1.1 Motion\nbodies move.",
        "1.2 Speed\nhow fast.",
        "2.1 Forces\npushes.",
        "2.2 Mass\nheavy.",
        "The end",
    };
    // A lesson runs to the page before the next lesson, so 1.2 ends on page 3. Nothing follows
    // 2.2, so it also takes the closing page and ends on page 6.
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Chapter 1", 2, 3}, {"lesson", "1.1 Motion", 2, 2}, {"lesson", "1.2 Speed", 3, 3},
        {"chapter", "Chapter 2", 4, 6}, {"lesson", "2.1 Forces", 4, 4}, {"lesson", "2.2 Mass", 5, 6},
    };
    EXPECT_EQ(ingest::with_numbered_lessons(pages, 6, {}), expected);

    // Chapter titles from a "Chapter 1 ..." line, or from a "2 Title" before 2.1.
    pages[0] = "Chapter 1 Kinematics of bodies";
    pages[3] = "2 Dynamics 2.1 Forces\npushes.";
    auto titled = ingest::with_numbered_lessons(pages, 6, {});
    ASSERT_EQ(titled.size(), 6u);
    // The title stops before the lower-case "of bodies". Index 3 below is the second chapter,
    // after chapter 1 and its two lessons.
    EXPECT_EQ(titled[0].title, "Chapter 1: Kinematics");
    EXPECT_EQ(titled[3].title, "2. Dynamics");
}

TEST(NumberedLessons, ReferencesAndBadNumbersAreNoHeadings) {
    Pages pages = {
        "1.1 Motion\nbodies.",
        "1.2 Speed\nfast.",
        "1.3 Mass\nheavy.",
        "See 1.4 for details. Fig. 1.5 Pressure rises. (Table 1.6 Results) vary. 1.7 the pressure. "
        "1.0 Review 1.31 Review Section 1.8 Heat 1.2.1 Detail",
    };
    // All the rejected numbers stand on page 4. Had one of them counted, there would be a further
    // lesson there and 1.3 would not run on to page 4.
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Chapter 1", 1, 4}, {"lesson", "1.1 Motion", 1, 1},
        {"lesson", "1.2 Speed", 2, 2},  {"lesson", "1.3 Mass", 3, 4},
    };
    EXPECT_EQ(ingest::with_numbered_lessons(pages, 4, {}), expected);
}

TEST(NumberedLessons, ContentsPagesAndLoneGroupsAreIgnored) {
    Pages pages = {
        "1.1 Motion 2.1 Forces 3.1 Light 4.1 Heat",  // a contents listing
        "1.1 Motion\nx.", "1.2 Speed\nx.", "1.3 Mass\nx.", "2.1 Forces\nx.", "5.3 Waves\nx.",
    };
    // Page 1 names four chapters at once, so chapter 1 starts on page 2 instead. 2.1 and 5.3 are
    // each alone in their chapter and give no section, which lets 1.3 run to page 6.
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Chapter 1", 2, 6}, {"lesson", "1.1 Motion", 2, 2},
        {"lesson", "1.2 Speed", 3, 3},  {"lesson", "1.3 Mass", 4, 6},
    };
    EXPECT_EQ(ingest::with_numbered_lessons(pages, 6, {}), expected);
}

TEST(NumberedLessons, TitlesAndPlacesUnderAKnownChapter) {
    std::vector<common::OutlineSection> base = {{"chapter", "Chapter 3 Forces", 1, 9}, {"chapter", "Page 7", 7, 9}};
    Pages pages = {
        "Chapter 3 Forces",
        "In this chapter: 3.1 Forces Around Us, 3.2 Newton's Laws of Motion, 3.3 What is a force?",
        "3.1 FORCES AROUND US\nthe world is full of forces.",
        "3.2 NEWTON'S LAWS OF MOTION The first law states",
        "3.3 What is a force? A force is a push",
        "end",
    };
    // The lessons start at their headings on pages 3 to 5, not at the listing on page 2. The
    // chapter's end is cut from 9 to the 6 pages there are, and the "Page 7" entry is gone.
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Chapter 3 Forces", 1, 6},
        {"lesson", "3.1 Forces Around Us", 3, 3},
        {"lesson", "3.2 Newton's Laws of Motion", 4, 4},
        {"lesson", "3.3 What is a force?", 5, 6},
    };
    EXPECT_EQ(ingest::with_numbered_lessons(pages, 6, base), expected);
}

TEST(NumberedLessons, BaseComesBackWhenLessonsAreKnownOrTooFew) {
    std::vector<common::OutlineSection> with_lesson = {
        {"chapter", "Forces", 1, 4}, {"lesson", "Speed", 2, 4}, {"chapter", "Page 4", 4, 4}};
    Pages pages = {"1.1 Motion\nx.", "1.2 Speed\nx.", "1.3 Mass\nx.", "end"};
    // The base already has a lesson, so the numbered headings add nothing; only the "Page 4" entry
    // is dropped.
    std::vector<common::OutlineSection> stripped(with_lesson.begin(), with_lesson.begin() + 2);
    EXPECT_EQ(ingest::with_numbered_lessons(pages, 4, with_lesson), stripped);

    // Two lessons are too few, while three in one chapter were enough in the tests above.
    Pages two = {"1.1 Motion\nx.", "1.2 Speed\nx.", "end"};
    std::vector<common::OutlineSection> base = {{"chapter", "Forces", 1, 3}};
    EXPECT_EQ(ingest::with_numbered_lessons(two, 3, base), base);
    EXPECT_EQ(ingest::with_numbered_lessons({}, 0, base), base);
}

TEST(DetectSectionsFromPages, PrefersContentsOnATieAndHeadingsWhenTheyFindMore) {
    Pages pages = {
        "Contents\nChapter 1 Forces 2\nChapter 2 Energy 4\nChapter 3 Light 6",
        "Chapter One\nForces",
        "text",
        "Chapter Two\nEnergy",
        "text",
        "Chapter Three\nLight",
        "text",
    };
    auto from_contents = ingest::detect_sections_from_pages(pages);
    // Contents and headings both give three chapters on the same pages, so the titles alone show
    // which source won.
    std::vector<common::OutlineSection> expected = {
        {"chapter", "Chapter 1 Forces", 2, 3},
        {"chapter", "Chapter 2 Energy", 4, 5},
        {"chapter", "Chapter 3 Light", 6, 7},
    };
    EXPECT_EQ(from_contents, expected);

    // A fourth heading, on page 7, outnumbers the three contents entries.
    pages[6] = "Chapter Four\nSound";
    auto from_headings = ingest::detect_sections_from_pages(pages);
    ASSERT_EQ(from_headings.size(), 4u);
    EXPECT_EQ(from_headings[0].title, "Chapter One: Forces");
    EXPECT_EQ(from_headings[3], (common::OutlineSection{"chapter", "Chapter Four: Sound", 7, 7}));

    EXPECT_TRUE(ingest::detect_sections_from_pages({}).empty());
}

TEST(LetterCase, AllCapsAndTitleCase) {
    EXPECT_TRUE(ingest::is_all_caps("NEWTON'S"));
    EXPECT_TRUE(ingest::is_all_caps("ÉTÉ"));
    EXPECT_TRUE(ingest::is_all_caps("DNA2"));
    EXPECT_FALSE(ingest::is_all_caps("A"));
    EXPECT_FALSE(ingest::is_all_caps("Ab"));
    // Devanagari has no upper case, so a word in it cannot be all capitals.
    EXPECT_FALSE(ingest::is_all_caps("अध्याय"));
    EXPECT_EQ(ingest::title_case("NEWTON'S LAWS OF MOTION"), "Newton's Laws of Motion");
    // Small words stay lower case except at the start, and the double space becomes one.
    EXPECT_EQ(ingest::title_case("the END of  the world"), "The End of the World");
    EXPECT_EQ(ingest::title_case("ÉTAT DE LA MATIÈRE"), "État De La Matière");
}

}  // namespace numbered_lessons_test
