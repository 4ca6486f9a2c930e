/*
 * Checks how pages are read and rewritten and how a book's sections are replaced. Sections come
 * from the document itself or are inferred later, and two settings per book decide between them.
 * An inferred outline is accepted while ai_outline_pending_v1 is "1", and an accepted one sets it
 * to "0". A document outline goes in regardless, clears that flag and sets source_outline_v2 to
 * "1". Sections and settings have to change together or not at all.
 */
#include <gtest/gtest.h>

#include "store/setting_keys.h"
#include "store_test_util.h"

namespace pages_test {

using store_test::Library;
using store_test::RawDb;
namespace key = store::setting_key;

using Sections = std::vector<common::OutlineSection>;

class Pages : public Library {};

// Keeps the order of the records, so the comparisons check sorting as well as content.
std::vector<std::int64_t> ordinals(const std::vector<store::PageRecord>& pages) {
    std::vector<std::int64_t> out;
    for (const auto& p : pages) out.push_back(p.ordinal);
    return out;
}

TEST_F(Pages, ReadsByBookAndRange) {
    std::int64_t book = import("five pages", {"one", "two", "three", "four", "five"});
    std::int64_t other = import("other", {"x"});
    // Leaves a gap that is not closed: the remaining pages keep ordinals 1, 2, 4 and 5, so a list
    // index is not an ordinal.
    RawDb(db_path()).exec("DELETE FROM page WHERE book_id=" + std::to_string(book) + " AND ordinal=3");

    auto all = store().pages(book).value();
    EXPECT_EQ(ordinals(all), (std::vector<std::int64_t>{1, 2, 4, 5}));
    EXPECT_EQ(all[0].text, "one");
    EXPECT_EQ(store().page_ordinal(all[2].id).value(), 4);

    struct Range {
        std::int64_t first, last;
        std::vector<std::int64_t> want;
    };
    // Both ends are included and missing pages are skipped, so 2..4 gives 2 and 4. A reversed
    // range or one past the end is empty, not an error.
    for (const Range& r : {Range{2, 4, {2, 4}}, Range{4, 2, {}}, Range{6, 9, {}}, Range{0, 100, {1, 2, 4, 5}},
                           Range{5, 5, {5}}})
        EXPECT_EQ(ordinals(store().pages_in_range(book, r.first, r.last).value()), r.want) << r.first << ".." << r.last;

    EXPECT_EQ(store().pages(other).value().size(), 1u);
    // An unknown book reads as an empty list and an unknown page as no ordinal; neither is an
    // error.
    EXPECT_TRUE(store().pages(999).value().empty());
    EXPECT_EQ(store().page_ordinal(999).value(), std::nullopt);
}

TEST_F(Pages, CompareAndSetWritesOnlyOverTheExpectedText) {
    std::int64_t book = import("cas", {"scanned text"});
    std::int64_t page = store().pages(book).value()[0].id;

    // One trailing space is enough to refuse the write, as the old text must match exactly.
    EXPECT_FALSE(store().update_page_text_if_unchanged(page, "scanned text ", "ocr").value());
    // A missing page also answers false, so the result does not tell it from a changed text.
    EXPECT_FALSE(store().update_page_text_if_unchanged(999, "scanned text", "ocr").value());
    EXPECT_EQ(store().pages(book).value()[0].text, "scanned text");
    EXPECT_TRUE(store().update_page_text_if_unchanged(page, "scanned text", " ocr text\n").value());
    EXPECT_EQ(store().pages(book).value()[0].text, " ocr text\n");

    ASSERT_TRUE(store().update_page_text(page, ""));
    EXPECT_EQ(store().pages(book).value()[0].text, "");
    // The unconditional update succeeds even when no page has this id; success does not prove that
    // a row was written.
    EXPECT_TRUE(store().update_page_text(999, "nothing"));
}

TEST_F(Pages, ARowThatBreaksItsTypesFailsTheRead) {
    std::int64_t book = import("blob page", {"a", "b"});
    // One blob makes the whole list fail, although page 1 is still readable.
    RawDb(db_path()).exec("UPDATE page SET text=X'FF' WHERE ordinal=2");
    auto pages = store().pages(book);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().display(), "Invalid column type Blob at index: 2, name: text");
}

TEST_F(Pages, SourceOutlineAlwaysWinsAndSettlesTheBook) {
    std::int64_t book = import("outlined", {"p"}, {{"chapter", "Imported", 1, 1}});
    ASSERT_TRUE(store().set_setting(key::ai_outline_pending_v1(book), "1"));

    // An empty outline is not stored and leaves both settings alone, so the book keeps waiting for
    // inferred sections.
    EXPECT_FALSE(store().save_source_outline(book, {}).value());
    EXPECT_EQ(store().sections(book).value(), (Sections{{"chapter", "Imported", 1, 1}}));
    EXPECT_EQ(store().setting(key::ai_outline_pending_v1(book)).value(), "1");
    EXPECT_EQ(store().setting(key::source_outline_v2(book)).value(), std::nullopt);

    // Kept as given: not sorted, not checked.
    Sections outline{{"chapter", "Late", 9, 12}, {"unit", "Early", 1, 8}, {"lesson", "Odd", 5, 2}};
    EXPECT_TRUE(store().save_source_outline(book, outline).value());
    EXPECT_EQ(store().sections(book).value(), outline);
    EXPECT_EQ(store().setting(key::ai_outline_pending_v1(book)).value(), "0");
    EXPECT_EQ(store().setting(key::source_outline_v2(book)).value(), "1");
    // The ordinal is the position in the given list, starting at 0. It preserves the order "Late",
    // "Early", "Odd", which sorting by start page would lose.
    EXPECT_EQ(RawDb(db_path()).rows("SELECT ordinal FROM book_section ORDER BY ordinal"),
              (std::vector<std::string>{"0", "1", "2"}));

    // Later inferred outlines are ignored; a second document outline replaces it.
    EXPECT_FALSE(store().save_inferred_sections(book, {{"chapter", "Guess", 1, 1}}).value());
    Sections shorter{{"chapter", "Only", 1, 12}};
    EXPECT_TRUE(store().save_source_outline(book, shorter).value());
    EXPECT_EQ(store().sections(book).value(), shorter);
    EXPECT_EQ(RawDb(db_path()).value("SELECT ordinal FROM book_section"), "0");
}

TEST_F(Pages, InferredSectionsOnlyWhileTheBookWaitsForThem) {
    Sections imported{{"chapter", "Weak", 1, 1}};
    Sections inferred{{"chapter", "One", 1, 3}, {"chapter", "Two", 4, 6}};
    std::int64_t book = import("inferred", {"p"}, imported);

    // Absent or "0": nothing happens.
    EXPECT_FALSE(store().save_inferred_sections(book, inferred).value());
    // The flag has to be exactly in the waiting state; an explicit "0" refuses the sections just
    // like a setting that was never written.
    ASSERT_TRUE(store().set_setting(key::ai_outline_pending_v1(book), "0"));
    EXPECT_FALSE(store().save_inferred_sections(book, inferred).value());
    EXPECT_EQ(store().sections(book).value(), imported);

    // "1" with nothing to store still settles the flag.
    ASSERT_TRUE(store().set_setting(key::ai_outline_pending_v1(book), "1"));
    // The result says whether sections were stored, not whether the flag changed: it is false here
    // although the book stops waiting and keeps its imported sections.
    EXPECT_FALSE(store().save_inferred_sections(book, {}).value());
    EXPECT_EQ(store().setting(key::ai_outline_pending_v1(book)).value(), "0");
    EXPECT_EQ(store().sections(book).value(), imported);

    // The empty attempt used up the flag, so it is set again for a real one.
    ASSERT_TRUE(store().set_setting(key::ai_outline_pending_v1(book), "1"));
    EXPECT_TRUE(store().save_inferred_sections(book, inferred).value());
    EXPECT_EQ(store().sections(book).value(), inferred);
    EXPECT_EQ(store().setting(key::ai_outline_pending_v1(book)).value(), "0");
    // An inferred outline must not be marked as coming from the document.
    EXPECT_EQ(store().setting(key::source_outline_v2(book)).value(), std::nullopt);
}

TEST_F(Pages, FailingSectionWriteKeepsTheOldSectionsAndSettings) {
    Sections imported{{"chapter", "Kept", 1, 1}};
    std::int64_t book = import("refused", {"p"}, imported);
    ASSERT_TRUE(store().set_setting(key::ai_outline_pending_v1(book), "1"));
    // The row with ordinal 0 passes and the one with ordinal 1 is refused. ABORT undoes just the
    // failing statement, so the writer's own transaction has to bring back the old sections.
    RawDb(db_path()).exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON book_section WHEN NEW.ordinal=1 BEGIN SELECT RAISE(ABORT,'no'); END;");

    Sections two{{"chapter", "A", 1, 1}, {"chapter", "B", 2, 2}};
    // Both writers use the same book. The second reaches its insert because the first failure left
    // the pending flag at "1"; with "0" it would return false instead of an error.
    for (int writer = 0; writer < 2; ++writer) {
        auto saved = writer == 0 ? store().save_source_outline(book, two) : store().save_inferred_sections(book, two);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().display(), "no");
        EXPECT_EQ(store().sections(book).value(), imported);
        EXPECT_EQ(store().setting(key::ai_outline_pending_v1(book)).value(), "1");
        EXPECT_EQ(store().setting(key::source_outline_v2(book)).value(), std::nullopt);
    }
}

}  // namespace pages_test
