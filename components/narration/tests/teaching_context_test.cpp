// The teaching context of a script request against golden texts in a real
// library: a book without sections, nested chapters with their lessons, and
// a long earlier explanation clipped in the middle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/char_class.h"
#include "narration/teaching_context.h"
#include "store/tests/store_test_util.h"

namespace teaching_context_test {

using answer::prompts::Mode;
using common::OutlineSection;

// The fixed text before and after the variable part, compared character by character, so a change
// of wording in the block has to be made here too.
const std::string kOpening =
    "\n<teaching_context>\nPlan a connected explanation of the CURRENT source before speaking. Chapter headings give "
    "orientation, not permission to narrate upcoming material. Earlier prepared explanations are continuity context, "
    "not proof that this learner heard or understood them. If this is a direct jump, give a brief prerequisite link "
    "when needed; do not omit essential facts or assume mastery. Avoid restarting definitions already explained "
    "unless the current material adds a distinction or needs a short reminder.\n";
// Begins with the line break that ends the last explanation, which is why the final script in the
// expected texts has none of its own. With no explanation the outline heading is followed by an
// empty line.
const std::string kClosing =
    "\n</teaching_context>\nTeach the current source completely at the chosen depth. Use the context to connect "
    "ideas, not to repeat entire earlier explanations or jump ahead.";

class TeachingContext : public store_test::Library {
protected:
    // Has to run before script and context, which rely on the book id and the page records it
    // loads.
    void open_book(std::size_t page_count, const std::vector<OutlineSection>& sections) {
        std::vector<std::string> texts;
        for (std::size_t i = 1; i <= page_count; ++i) texts.push_back("Text of page " + std::to_string(i) + ".");
        book_ = import("book " + std::to_string(page_count), texts, sections);
        pages_ = store().pages(book_).value();
    }
    void script(std::int64_t ordinal, const std::string& text, Mode style = Mode::Detailed) {
        // Ordinals count from 1 and the vector from 0. The whole text is also passed as the single
        // element of the list.
        auto saved = store().save_script(pages_.at(ordinal - 1).id, style.id(), text, {text});
        ASSERT_TRUE(saved) << saved.error().display();
    }
    // A failed block is reported and becomes an empty string, so the comparison in the test fails
    // as well.
    std::string context(std::int64_t first, std::int64_t last, Mode style = Mode::Detailed) {
        auto block = runtime::narration::teaching_context(store(), book_, pages_, style, first, last);
        EXPECT_TRUE(block) << block.error().display();
        return block.value_or("");
    }

    std::int64_t book_ = 0;
    std::vector<store::PageRecord> pages_;
};

// Without sections there is no chapter line, but the outline heading still appears with nothing
// under it.
TEST_F(TeachingContext, BookWithoutSections) {
    open_book(14, {});
    EXPECT_EQ(context(12, 12), kOpening + "Source outline within this chapter, when available:\n" + kClosing);

    // Window 2..11: page 1 is before it, pages 12 and 13 at or after the
    // source, and of the four scripts inside only the nearest three count.
    for (int page : {1, 2, 3, 5, 11, 12, 13}) script(page, "Script of page " + std::to_string(page) + ".");
    // Page 4 is nearer to the source than page 3, so it would push page 3 out if scripts of other
    // styles counted.
    script(4, "Another style.", Mode::Exam);
    // The nearest three are 11, 5 and 3, yet they are listed in page order. Page 2 is inside the
    // window and drops out as the fourth.
    EXPECT_EQ(context(12, 12), kOpening +
                                   "Source outline within this chapter, when available:\n"
                                   "Earlier prepared explanation anchored at page 3:\nScript of page 3.\n"
                                   "Earlier prepared explanation anchored at page 5:\nScript of page 5.\n"
                                   "Earlier prepared explanation anchored at page 11:\nScript of page 11." +
                                   kClosing);
    // Near the start of the book the window saturates at the beginning.
    EXPECT_EQ(context(2, 3), kOpening +
                                 "Source outline within this chapter, when available:\n"
                                 "Earlier prepared explanation anchored at page 1:\nScript of page 1." +
                                 kClosing);
}

// Page 10 lies in Part One with 20 pages and in two chapters of five pages; the narrower ones win,
// and of these the first listed. The section kind is matched with its case, so "Chapter" is
// ignored although its two pages would be narrowest.
TEST_F(TeachingContext, NarrowestChapterWithItsLessons) {
    open_book(20, {
                      {"chapter", "Part One", 1, 20},
                      {"lesson", "Early lesson", 7, 7},
                      {"chapter", "Cell walls", 8, 12},
                      {"chapter", "Membranes", 8, 12},
                      {"Chapter", "Wrong case", 9, 10},
                      {"lesson", "Walls", 8, 9},
                      {"Lesson", "Wrong case lesson", 9, 9},
                      {"lesson", "Pores", 11, 12},
                      {"lesson", "Later", 13, 14},
                  });
    // Page 7 has a script but lies before the chapter's first page 8, so it is not used. Page 10
    // is the source and page 11 comes after it, which leaves page 9.
    for (int page : {7, 9, 10, 11}) script(page, "Script of page " + std::to_string(page) + ".");
    // The outline may name upcoming lessons such as Pores, while lessons outside pages 8-12 and
    // the one with a capital letter stay out.
    EXPECT_EQ(context(10, 10), kOpening +
                                   "Chapter: Cell walls (source pages 8\u201312).\n"
                                   "Source outline within this chapter, when available:\n"
                                   "- Walls (pages 8\u20139)\n"
                                   "- Pores (pages 11\u201312)\n"
                                   "Earlier prepared explanation anchored at page 9:\nScript of page 9." +
                                   kClosing);
}

// Thirty lessons of one page each fill the chapter. The first 24 are listed, and a single page is
// still written as a range.
TEST_F(TeachingContext, OutlineStopsAfterTwentyFourLessons) {
    std::vector<OutlineSection> sections = {{"chapter", "Long chapter", 1, 30}};
    for (std::size_t i = 1; i <= 30; ++i) sections.push_back({"lesson", "L" + std::to_string(i), i, i});
    open_book(30, sections);
    const std::string block = context(1, 1);
    EXPECT_NE(block.find("- L24 (pages 24\u201324)\n"), std::string::npos);
    EXPECT_EQ(block.find("- L25"), std::string::npos);
}

// The chapter covers the whole book, so it is the distance that rules out page 2: 45 - 30 = 15 is
// the earliest page considered. Fewer than three explanations are then simply listed as they are.
TEST_F(TeachingContext, OnlyTheThirtyNearestPagesAreConsidered) {
    open_book(45, {{"chapter", "Everything", 1, 45}});
    script(2, "Too far back.");
    script(15, "Thirtieth page back.");
    script(40, "Near.");
    EXPECT_EQ(context(45, 45), kOpening +
                                   "Chapter: Everything (source pages 1\u201345).\n"
                                   "Source outline within this chapter, when available:\n"
                                   "Earlier prepared explanation anchored at page 15:\nThirtieth page back.\n"
                                   "Earlier prepared explanation anchored at page 40:\nNear." +
                                   kClosing);
}

// The first script has 2200 + 301 + 1000 = 3501 characters and is clipped; the second has exactly
// 3500 and stays whole.
TEST_F(TeachingContext, LongExplanationKeepsItsBeginningAndEnd) {
    open_book(4, {});
    std::string middle;
    for (int i = 0; i < 301; ++i) middle += "\xC3\xA9";  // two bytes, one character
    const std::string long_script = std::string(2200, 'h') + middle + std::string(1000, 't');
    ASSERT_EQ(common::count_chars(long_script), 3501u);
    script(1, long_script);
    const std::string whole(3500, 'w');
    script(2, whole);

    // The first 2200 and last 1000 characters remain around a marker of 22, which gives 3222. The
    // two-byte characters all fall into the omitted middle.
    const std::string clipped = std::string(2200, 'h') + " \u2026 [middle omitted] \u2026 " + std::string(1000, 't');
    EXPECT_EQ(common::count_chars(clipped), 3222u);
    EXPECT_EQ(context(3, 3), kOpening + "Source outline within this chapter, when available:\n" +
                                 "Earlier prepared explanation anchored at page 1:\n" + clipped + "\n" +
                                 "Earlier prepared explanation anchored at page 2:\n" + whole + kClosing);
}

TEST_F(TeachingContext, FailedScriptReadFailsTheBlock) {
    open_book(3, {});
    script(1, "Script of page one.");
    // Takes the table away behind the store's back, after the script was saved, so that the next
    // script read fails in the database.
    store_test::RawDb(db_path()).exec("ALTER TABLE script RENAME TO script_gone");
    // Called directly because context() would report the expected failure as a test error. The
    // error must reach the caller instead of a block that silently lacks the earlier explanations.
    auto block = runtime::narration::teaching_context(store(), book_, pages_, Mode::Detailed, 3, 3);
    EXPECT_FALSE(block);
}

}  // namespace teaching_context_test
