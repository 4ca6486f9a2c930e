// The rules that choose what of a book is taught: the exercise cut, front
// matter, non-lesson headings, the first lesson, and the page groups of brief
// and story lessons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "narration/lesson_source.h"
#include "store/tests/store_test_util.h"

namespace lesson_source_test {

using common::OutlineSection;
using runtime::narration::PageSpan;
using store::PageRecord;
namespace n = runtime::narration;

// `count` distinct words.
std::string words(size_t count, const std::string& word = "word") {
    // The index makes the words distinct, so the filler never repeats a phrase and its word count
    // is exact: words(3) is "word0 word1 word2". The tests lean on that count where a rule has a
    // word limit. A count of zero gives an empty string.
    std::string out;
    for (size_t i = 0; i < count; ++i) out += (i == 0 ? "" : " ") + word + std::to_string(i);
    return out;
}

// Pages 1..n with these texts.
std::vector<PageRecord> book(const std::vector<std::string>& texts) {
    std::vector<PageRecord> pages;
    // Ids start at 100 and ordinals at 1, so a function that mixed the two up would give a visibly
    // wrong page. The third text gets id 102 and ordinal 3.
    for (size_t i = 0; i < texts.size(); ++i)
        pages.push_back({static_cast<std::int64_t>(100 + i), static_cast<std::int64_t>(i + 1), texts[i]});
    return pages;
}

// `start` and `end` are page ordinals, and both pages belong to the section.
OutlineSection section(std::string kind, std::string title, size_t start, size_t end) {
    return {std::move(kind), std::move(title), start, end};
}

// The cut falls at the start of the heading word and keeps what comes before it untouched,
// trailing space included. A heading alone is not enough: the number 1 with a dot or a closing
// bracket must follow it, with only white space or colons between in these rows.
TEST(ExerciseCut, HeadingFollowedByTheFirstItem) {
    struct Case {
        std::string text;
        std::string kept;
    };
    // The digit 1 needs its dot or bracket straight after it. "exercise 1.2" therefore cuts even
    // in the middle of a sentence, while "exercise 10" does not, because a 0 follows the 1.
    // "exercise 2." stays too, since a list of exercises is recognised by its first item.
    const Case cases[] = {
        {"Cells divide.\nExercise:  1. Name the parts.", "Cells divide.\n"},
        {"Cells divide. See exercise 1.2 for more.", "Cells divide. See "},
        {"Cells divide. See exercise 10 for more.", "Cells divide. See exercise 10 for more."},
        {"Exercises\n1) Name two parts.", ""},
        {"Do the EXERCISES :\t: 1. now", "Do the "},
        // A word that only begins with the heading.
        {"Exercisesheet 1. first", "Exercisesheet 1. first"},
        {"Exercised 1. first", "Exercised 1. first"},
        // A hyphen or a digit-free mark before it still cuts; a letter or digit does not.
        {"See-exercise 1. one", "See-"},
        {"(exercise 1. one", "("},
        {"preexercise 1. one", "preexercise 1. one"},
        {"3exercise 1. one", "3exercise 1. one"},
        // Unicode letters and white space count as such.
        {"éexercise 1. one", "éexercise 1. one"},
        {"Notes\u00a0exercise\u00a0\u30001. one", "Notes\u00a0"},
        {"exercise 2. one", "exercise 2. one"},
        // A later occurrence that qualifies.
        {"An exercise for you. Exercise 1. Go", "An exercise for you. "},
        {"Practice questions 1. a", ""},
        {"", ""},
    };
    // The expectations do not stop the loop, so the text is printed to tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(n::strip_exercise_section(c.text), c.kept) << c.text;
}

TEST(ExerciseCut, HeadingsAreTriedInOrderOverTheWholeText) {
    // "Review questions" stands earlier in the text, yet the cut falls at "Exercises": one heading
    // is searched for through the whole text before the next is tried. Cutting at the earliest
    // heading instead would keep only "Lesson text.\n".
    const std::string text = "Lesson text.\nReview questions\n1. Why?\nMore lesson.\nExercises\n1. Do it.";
    EXPECT_EQ(n::strip_exercise_section(text), "Lesson text.\nReview questions\n1. Why?\nMore lesson.\n");
    // A page is readable only if something other than white space is left after the cut. Here two
    // spaces and a line break remain, which is nothing to teach. The ideographic space on the next
    // line counts as white space as well.
    EXPECT_FALSE(n::is_readable_page_text("  \nExercises\n1. Do it."));
    EXPECT_FALSE(n::is_readable_page_text("\u3000"));
    EXPECT_TRUE(n::is_readable_page_text("Text.\nExercises\n1. Do it."));
}

TEST(FrontMatter, TwoPhrasesInAShortText) {
    struct Case {
        std::string text;
        bool front;
    };
    const Case cases[] = {
        {words(300) + " ISBN 978 All Rights Reserved", true},
        {words(1200) + " publication printed in India", false},
        {words(896) + " publication printed in", true},
        {words(897) + " publication printed in", false},
        {"Copyright 2020 by the author, copyright again", false},
        {"copyright isbn", true},
        // Full lowering: "İ" lowers to "i" with a combining dot, so this is no "isbn".
        {"COPYRIGHT \u0130SBN", false},
        {"COPYRIGHT ISBN", true},
    };
    // The texts run to over a thousand words, so only the first 80 bytes go into the failure
    // message.
    for (const auto& c : cases) EXPECT_EQ(n::has_front_matter_phrase(c.text), c.front) << c.text.substr(0, 80);
}

// The three checks are asked of the same titles because they differ in strictness. A front matter
// title must match as a whole once trimmed, while a non-lesson heading may go on after its opening
// word, as in "Preface to the second edition". In these rows each front matter title is also a
// non-lesson heading, but "Glossary" and "Table of Contents" are only the latter.
TEST(FrontMatter, TitlesAndHeadings) {
    struct Case {
        std::string title;
        bool front_title;
        bool non_lesson;
        bool file_name;
    };
    // Among the file names, a chapter tag must be joined to its number: "ch1" counts, "ch 1" and
    // "chapter" do not. The ending ".PDF" is enough by itself whatever its case, whereas ".txt" is
    // not, and it even keeps "ch1.txt" from counting.
    const Case cases[] = {
        {"  Preface ", true, true, false},
        {"Preface to the second edition", false, true, false},
        {"ABOUT THE AUTHORS", true, true, false},
        {"About the river", false, true, false},
        {"Aboutness", false, false, false},
        {"Index of names", false, true, false},
        {"Covering fire", false, true, false},
        {"Table of Contents", false, true, false},
        {"Acknowledgements", true, true, false},
        {"\u00a0Glossary\u00a0", false, true, false},
        {"Chapter 1: Cells", false, false, false},
        {"Biology_Class10-ch1", false, false, true},
        {"ch1", false, false, true},
        {"chapter", false, false, false},
        {"Unit 3 notes.PDF", false, false, true},
        {"ch 1", false, false, false},
        {"ch1.txt", false, false, false},
        {"", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(n::is_front_matter_title(c.title), c.front_title) << c.title;
        EXPECT_EQ(n::is_non_lesson_heading(c.title), c.non_lesson) << c.title;
        EXPECT_EQ(n::looks_like_file_name(c.title), c.file_name) << c.title;
    }
}

TEST(FrontMatter, PagesByFirstLinePhrasesAndNarrowestSection) {
    // By its phrases alone this text is front matter, being 102 words long with two phrases. When
    // a row with it comes out false, the page number or the section must have decided.
    const std::string phrases = words(100) + " copyright isbn";
    // The sections overlap on purpose. Page 20 lies in "Part one" with 40 pages, "Preface" with 5
    // and "Cells" with 2, and the shortest one decides, so it is a lesson page. Page 19 lies
    // outside "Cells", which leaves "Preface" as the narrowest.
    const std::vector<OutlineSection> sections = {
        section("part", "Part one", 1, 40),
        section("chapter", "Preface", 18, 22),
        section("chapter", "Cells", 20, 21),
        section("chapter", "Acknowledgments", 30, 31),
        section("chapter", "Tissues", 30, 31),
    };
    struct Case {
        std::int64_t ordinal;
        std::string text;
        bool front;
    };
    // The rows for page 25 show the first-line rule: blank lines are skipped and the line is
    // trimmed, but it must then be the heading and nothing more. "Foreword of sorts" is ordinary
    // text.
    const Case cases[] = {
        {20, phrases, false},   // narrowest section "Cells"
        {15, phrases, true},    // phrases before page 16
        {16, phrases, false},
        {19, "plain text", true},   // narrowest "Preface"
        {30, "plain text", true},   // equal spans: the first in stored order
        {25, "\n  \n Foreword \nText", true},
        {25, "Foreword of sorts\nText", false},
        {50, "plain text", false},  // no section
    };
    for (const auto& c : cases)
        EXPECT_EQ(n::page_is_front_matter(PageRecord{1, c.ordinal, c.text}, sections), c.front) << c.ordinal;
}

TEST(FrontMatter, RangesThatPreparationRefuses) {
    // Page 1 lies in no section, so with plain text it is a lesson page. That is what saves the
    // range 1 to 3 below, although pages 2 and 3 are front matter.
    const std::vector<OutlineSection> sections = {
        section("chapter", "Preface", 2, 4),
        section("chapter", "Cells", 5, 6),
    };
    const std::vector<PageRecord> pages = {
        {1, 1, words(30)},                        // no section
        {2, 2, "Preface\n" + words(30)},
        {3, 3, words(30)},                        // narrowest "Preface"
        {4, 4, " \n"},                           // blank
        {5, 5, "Cells\n" + words(30)},
        {6, 6, "\n"},
    };
    struct Case {
        std::int64_t first;
        std::int64_t last;
        bool refused;
    };
    // A range is refused only if it has at least one readable page and all its readable pages are
    // front matter. In 2 to 4 the blank page 4 is passed over and pages 2 and 3 decide. A range
    // with nothing readable, or with no pages at all, is not refused on this ground.
    const Case cases[] = {
        {2, 4, true},    // every readable page is front matter
        {2, 5, false},   // page 5 is taught
        {4, 4, false},   // blank pages alone are no front matter
        {6, 6, false},
        {1, 3, false},
        {7, 9, false},   // past the book
    };
    for (const auto& c : cases)
        EXPECT_EQ(n::is_front_matter_range(pages, sections, c.first, c.last), c.refused) << c.first << "-" << c.last;
    // The index is one below the ordinal, so these are pages 5, 3 and 4. Page 3 fails as front
    // matter; page 4 is blank and lies in "Preface" too.
    EXPECT_TRUE(n::is_lesson_page(pages[4], sections));
    EXPECT_FALSE(n::is_lesson_page(pages[2], sections));
    EXPECT_FALSE(n::is_lesson_page(pages[3], sections));
}

class FrontMatterInLibrary : public store_test::Library {};

TEST_F(FrontMatterInLibrary, SectionsComeFromTheBook) {
    // This overload is given the store and a book id instead of a list of sections, so the outline
    // has to be stored with the book. The page texts say nothing about front matter; only the
    // section over pages 2 and 3 can make the difference.
    std::int64_t book = import("front", {"A", "B", "C"}, {section("chapter", "Contributors", 2, 3)});
    auto pages = store().pages(book).value();
    EXPECT_FALSE(n::page_is_front_matter(store(), book, pages[0]));
    EXPECT_TRUE(n::page_is_front_matter(store(), book, pages[1]));
    // A book that is not there has no sections.
    EXPECT_FALSE(n::page_is_front_matter(store(), book + 100, pages[1]));
}

// Pages are walked from the first on. A title page, an introduction or a publication page may come
// before chapter one, but a page that opens with anything else ends the search without a result,
// even if chapter one follows it.
TEST(FirstLesson, ChapterOneAfterAnIntroduction) {
    struct Case {
        std::string name;
        std::vector<std::string> texts;
        std::optional<std::int64_t> first;
    };
    // Length counts for the chapter page as well. "Chapter 1 " with 30 words, 32 in all, is too
    // short to be a lesson, while "CHAPTER 1: " with 40 words, 42 in all, is accepted. A numbered
    // title without the word "chapter" must be in capitals.
    const Case cases[] = {
        {"title, preface, chapter", {"My Book", "Preface " + words(200), "chapter one: " + words(400)}, 3},
        {"opens with something else", {"A story begins " + words(50), "Chapter 1 " + words(400)}, std::nullopt},
        {"numbered title in capitals",
         {"Introduction " + words(30), "Foreword " + words(30), "1. CELL BIOLOGY " + words(50)}, 3},
        {"numbered title in lower case", {"Introduction " + words(30), "1. Cell biology " + words(50)}, std::nullopt},
        {"chapter page too short", {"Preface " + words(30), "Chapter 1 " + words(30)}, std::nullopt},
        {"publication page skipped", {words(30) + " copyright isbn", "CHAPTER 1: " + words(40)}, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(n::first_lesson_page(book(c.texts)), c.first) << c.name;

    // Fifteen introductions put chapter one on page 16. Its 52 words would be enough, so it is the
    // position that rules it out: the search does not reach that far.
    std::vector<std::string> late(16, "Introduction " + words(30));
    late.back() = "Chapter 1 " + words(50);
    EXPECT_EQ(n::first_lesson_page(book(late)), std::nullopt);
}

TEST(FirstLesson, StartFromOutlineTextOrChapterOne) {
    // Filler pages that carry no heading, unit line or publication phrase, so that only the
    // sections and replaced pages of a row can decide the start.
    const std::vector<std::string> plain(50, words(30));
    struct Case {
        std::string name;
        std::vector<std::string> texts;
        std::vector<OutlineSection> sections;
        std::optional<std::int64_t> start;
    };
    // Puts texts on the given pages of a fresh copy of the filler book, so rows do not affect each
    // other. Pages are named by ordinal, which must be from 1 to 50, because the index is not
    // checked.
    auto with = [&](std::vector<std::pair<size_t, std::string>> replaced) {
        auto texts = plain;
        for (auto& [ordinal, text] : replaced) texts[ordinal - 1] = text;
        return texts;
    };
    // A row's sources are the outline, a unit line near the top of a page, and a page that opens
    // with chapter one. A page naming two units is taken for a list: page 4 with "Unit 1" and
    // "Unit 2" is passed over and page 8 with one unit wins. "Index" is skipped as a non-lesson
    // heading, which leaves "Basics" at page 5.
    const Case cases[] = {
        {"outline lesson after contents and preface",
         plain,
         {section("chapter", "contents", 2, 3), section("chapter", "preface", 4, 5),
          section("chapter", "Living things", 12, 20)},
         12},
        {"lesson title by its words", plain, {section("other", "Lesson 1 Plants", 7, 9)}, 7},
        {"page and file-name titles are no lessons",
         plain,
         {section("chapter", "Page 3", 3, 3), section("chapter", "bio_ch1.pdf", 4, 4),
          section("chapter", "Animals", 9, 10)},
         9},
        {"numbered unit line in the text",
         with({{6, "Welcome\n\n- Unit 1 -\n" + words(30)}}),
         {},
         6},
        {"contents page lists many units",
         with({{4, "Unit 1 Plants\nUnit 2 Animals\n" + words(30)}, {8, "UNIT ONE\n" + words(30)}}),
         {},
         8},
        {"unit line below eight lines", with({{5, "a\nb\nc\nd\ne\nf\ng\nh\nUnit 1\n" + words(30)}}), {}, std::nullopt},
        {"any section except one at page 1", plain, {section("part", "Index", 3, 4), section("part", "Basics", 5, 9)}, 5},
        {"section at page 1 falls to chapter-one text",
         with({{7, "Chapter One " + words(30)}}),
         {section("part", "Basics", 1, 9)},
         7},
        // Two mentions of chapters keep these pages from the numbered-unit rule.
        {"chapter one on page 1 is never the start",
         with({{1, "Chapter 1 " + words(30) + " chapter two"}, {7, "Chapter 1 " + words(30) + " chapter two"}}),
         {},
         std::nullopt},
        {"chapter one after contents",
         with({{2, "Contents chapter 1 " + words(30)}, {3, "unit 1: " + words(30) + " unit two"}}),
         {},
         3},
    };
    for (const auto& c : cases) EXPECT_EQ(n::first_lesson_start(book(c.texts), c.sections), c.start) << c.name;
}

TEST(PageGroups, FivePageSlices) {
    auto pages = book(std::vector<std::string>(12, "text"));
    // Twelve pages give two full slices and a last one with the two that remain. Both ends of a
    // span are included.
    EXPECT_EQ(n::five_page_slices(pages, std::nullopt), (std::vector<PageSpan>{{1, 5}, {6, 10}, {11, 12}}));
    // Counting starts at the first page of the range, not at multiples of five: 4 to 8 is a full
    // slice and page 9 is left alone.
    EXPECT_EQ(n::five_page_slices(pages, PageSpan{4, 9}), (std::vector<PageSpan>{{4, 8}, {9, 9}}));
    EXPECT_TRUE(n::five_page_slices({}, std::nullopt).empty());
}

TEST(PageGroups, ConceptGroupsByPagesAndCharacters) {
    // No chapters: at most 10 pages and 12000 characters from page 1.
    std::vector<std::string> texts(25, std::string(1000, 'a'));
    // This is page 12. Page 11 has 1000 characters, and adding 11500 would make 12500, over the
    // limit, so 11 stands alone. Page 13 would overflow the next group in the same way, so 12
    // stands alone too.
    texts[11] = std::string(11500, 'b');
    // Characters, not bytes.
    texts[20].clear();
    // Page 21 exceeds the limit by itself with 12500 characters. It is neither dropped nor split,
    // but forms its own group, which also ends the group of pages 13 to 20 at eight pages.
    for (int i = 0; i < 12500; ++i) texts[20] += "é";
    EXPECT_EQ(n::concept_groups(book(texts), {}, std::nullopt),
              (std::vector<PageSpan>{{1, 10}, {11, 11}, {12, 12}, {13, 20}, {21, 21}, {22, 25}}));

    // Chapter sections at 9, 21 and 40: the pages before 9 are left out.
    const std::vector<OutlineSection> chapters = {
        section("chapter", "Cells", 9, 20), section("chapter", "Contents", 2, 3),
        section("chapter", "Tissues", 21, 39), section("chapter", "Organs", 40, 45)};
    // At ten characters a page the character limit never comes into play here; only the ten-page
    // limit and the chapter starts divide the book.
    auto pages = book(std::vector<std::string>(45, "short page"));
    // The 12 pages of "Cells" split into 9 to 18 and 19 to 20, the 19 pages of "Tissues" into 21
    // to 30 and 31 to 39. A group never runs over a chapter start, and the "Contents" section at
    // page 2 opens no group.
    EXPECT_EQ(n::concept_groups(pages, chapters, std::nullopt),
              (std::vector<PageSpan>{{9, 18}, {19, 20}, {21, 30}, {31, 39}, {40, 45}}));
    // A range that does not begin at page 1 keeps its start.
    EXPECT_EQ(n::concept_groups(pages, chapters, PageSpan{5, 22}), (std::vector<PageSpan>{{5, 8}, {9, 18}, {19, 20}, {21, 22}}));
    // No lesson chapter starts within pages 1 to 6, so there is nothing to skip forward to and the
    // range stays whole.
    EXPECT_EQ(n::concept_groups(pages, chapters, PageSpan{1, 6}), (std::vector<PageSpan>{{1, 6}}));
    // Only kind "chapter" counts.
    EXPECT_EQ(n::concept_groups(book(std::vector<std::string>(4, "p")), {section("Chapter", "Cells", 3, 4)}, std::nullopt),
              (std::vector<PageSpan>{{1, 4}}));
}

// There are two forms. "Chapter N" must fill its line, apart from a closing dot, and be among the
// first six lines that are not blank. "CHAPTER" in capitals with the number on the next line also
// needs a later line holding just a section number of that chapter, such as "5.1" or "5.12".
TEST(PageGroups, ChapterNumbersFromPageText) {
    struct Case {
        std::string text;
        std::optional<std::uint32_t> number;
    };
    // 4294967296 is one more than 32 bits can hold; it gives no number rather than wrapping round
    // to 0.
    const Case cases[] = {
        {"\n\nChapter 3.\nCells", 3},
        {"CHAPTER +12\nText", 12},
        {"a\nb\nc\nd\ne\nf\nChapter 4", std::nullopt},
        {"a\n\n\nb\nc\nd\ne\nChapter 4", 4},
        {"Chapter 3 Cells", std::nullopt},
        {"Chapter 4294967296", std::nullopt},
        {"Chapter +", std::nullopt},
        {"Intro\nCHAPTER\n5\nText\n5.1\nMore", 5},
        {"Intro\nCHAPTER\n5\nText\n5.1 Cells", std::nullopt},
        {"Intro\nChapter\n5\n5.1", std::nullopt},
        {"CHAPTER\n5\nno sections", std::nullopt},
        {"CHAPTER\n5\r\n5.12\r\n", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(n::page_chapter_number(c.text), c.number) << c.text;

    // From the text when the outline has no chapters; a number seen before
    // does not start another lesson.
    std::vector<std::string> texts = {"Preface", "Chapter 1\nCells", "more", "Chapter 1\nagain", "Chapter 2\nTissues", "end"};
    // Page 1 comes before any chapter number and is left out. Page 2 opens chapter 1, page 4
    // repeats that number and stays in the group, and page 5 opens chapter 2. The "part" section
    // does not count as a chapter, so the page texts decide.
    EXPECT_EQ(n::concept_groups(book(texts), {section("part", "All", 1, 6)}, std::nullopt),
              (std::vector<PageSpan>{{2, 4}, {5, 6}}));
}

}  // namespace lesson_source_test
