/*
 * Checks how the store keeps three sorts of diagrams: script diagrams, one per page and mode;
 * local diagrams, replaced together by each scan of a page; and answer diagrams, saved and deleted
 * one by one. The tests save through the store and read back through its page range queries, or
 * through RawDb where the stored mode or the raw rows matter. The book's output language runs
 * through the script tests, as it decides both the key a diagram is saved under and which diagrams
 * are returned.
 */
#include <gtest/gtest.h>

#include "language_texts.h"
#include "store/setting_keys.h"
#include "store_test_util.h"

namespace diagrams_test {

using namespace store_test;
using Records = std::vector<store::PageDiagramRecord>;
using std::nullopt;

// Provides a book with three English pages. Its source language is set explicitly, and the tests
// treat English as the language whose modes are stored without a suffix.
class Diagrams : public Library {
protected:
    void SetUp() override {
        // The base class has to set up the library first, since the import on the next line
        // already needs the store.
        Library::SetUp();
        book_ = import("diagrams", {kEnglish, kEnglish, kEnglish});
        ASSERT_TRUE(store().set_setting(store::setting_key::book_source_language(book_), "eng"));
    }
    std::int64_t book_ = 0;
};

// Diagrams are saved out of order on purpose, local before script and page 2 before page 1, so the
// expected order cannot come from the order of saving: pages ascend, and within a page the script
// diagram leads.
TEST_F(Diagrams, ScriptDiagramsOfTheOutputLanguageComeFirst) {
    ASSERT_TRUE(store().save_local_diagrams(book_, 2, 1, {"local-a", "local-b"}));
    ASSERT_TRUE(store().save_script_diagram(book_, 2, "deep", 3, std::string_view("anchor"), std::string_view("en")));
    ASSERT_TRUE(store().save_script_diagram(book_, 2, "deep@hi", nullopt, nullopt, std::string_view("hi")));
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "exam", nullopt, nullopt, std::string_view("p1")));
    ASSERT_TRUE(store().save_local_diagrams(book_, 3, 1, {"p3"}));

    // The range includes both ends. Page 3 lies outside it, and the Hindi diagram of page 2 is
    // left out because the book is still in English.
    EXPECT_EQ(store().page_diagrams(book_, 1, 2).value(),
              (Records{{1, "script", "exam", nullopt, nullopt, "p1"},
                       {2, "script", "deep", 3, "anchor", "en"},
                       {2, "local", nullopt, nullopt, nullopt, "local-a"},
                       {2, "local", nullopt, nullopt, nullopt, "local-b"}}));

    // Switched to Hindi: only the Hindi script diagram, its mode without the
    // language; the local ones still.
    ASSERT_TRUE(store().set_book_language(book_, "hi"));
    EXPECT_EQ(store().page_diagrams(book_, 2, 9).value(),
              (Records{{2, "script", "deep", nullopt, nullopt, "hi"},
                       {2, "local", nullopt, nullopt, nullopt, "local-a"},
                       {2, "local", nullopt, nullopt, nullopt, "local-b"},
                       {3, "local", nullopt, nullopt, nullopt, "p3"}}));
    // A range beyond the last page gives an empty list, not an error.
    EXPECT_TRUE(store().page_diagrams(book_, 4, 9).value().empty());
}

// Page and mode, including the language, form the key. Saving under a key that is in use replaces
// the diagram.
TEST_F(Diagrams, OneScriptDiagramPerPageAndKey) {
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "deep", 0, nullopt, std::string_view("first")));
    // "deep@en" and "deep" are the same key for an English book, so this replaces "first" and is
    // stored without the suffix. "deep@fr" further down is a key of its own.
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "deep@en", 1, nullopt, std::string_view("second")));
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "exam", 2, nullopt, std::string_view("exam")));
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "deep@fr", 2, nullopt, std::string_view("french")));
    EXPECT_EQ(RawDb(db_path()).rows("SELECT mode,spec FROM page_diagram ORDER BY id"),
              (std::vector<std::string>{"deep|second", "exam|exam", "deep@fr|french"}));

    // Without a spec: removed, nothing inserted.
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "deep", nullopt, nullopt, nullopt));
    // Just the English "deep" is gone; the French diagram with the same base mode stays.
    EXPECT_EQ(RawDb(db_path()).rows("SELECT mode FROM page_diagram ORDER BY id"),
              (std::vector<std::string>{"exam", "deep@fr"}));

    // Keyed by the book's language, not the page's.
    ASSERT_TRUE(store().set_book_language(book_, "fr"));
    // The plain mode now means French, so this lands on "deep@fr" and replaces "french".
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "deep", nullopt, nullopt, std::string_view("french again")));
    EXPECT_EQ(RawDb(db_path()).value("SELECT spec FROM page_diagram WHERE mode='deep@fr'"), "french again");

    // An unknown book is an error even though the mode names its language itself.
    auto missing = store().save_script_diagram(999, 1, "deep@hi", nullopt, nullopt, std::string_view("x"));
    EXPECT_FALSE(missing);
}

// The version tells a page that was scanned without result from one that was never scanned, which
// has no version at all.
TEST_F(Diagrams, LocalScanRecordsItsVersionEvenWhenItFindsNothing) {
    EXPECT_EQ(store().local_diagram_version(book_, 1).value(), nullopt);
    ASSERT_TRUE(store().save_local_diagrams(book_, 1, 3, {"a", "b"}));
    EXPECT_EQ(store().local_diagram_version(book_, 1).value(), 3);
    ASSERT_TRUE(store().save_script_diagram(book_, 1, "deep", nullopt, nullopt, std::string_view("script")));

    // An empty scan removes "a" and "b" but still records version 4. The script diagram on the
    // same page is not the scan's to remove.
    ASSERT_TRUE(store().save_local_diagrams(book_, 1, 4, {}));
    EXPECT_EQ(store().local_diagram_version(book_, 1).value(), 4);
    EXPECT_EQ(store().page_diagrams(book_, 1, 1).value(),
              (Records{{1, "script", "deep", nullopt, nullopt, "script"}}));
    EXPECT_EQ(store().local_diagram_version(book_, 2).value(), nullopt);

    // A failure rolls the whole scan back: the old diagrams and version stay.
    ASSERT_TRUE(store().save_local_diagrams(book_, 2, 1, {"kept"}));
    // The trigger refuses just the spec "bad", so "new" is inserted before the failure. ABORT
    // undoes only the failing statement; removing "new" and bringing back "kept" takes a rollback
    // of the whole scan.
    RawDb(db_path()).exec(
        "CREATE TRIGGER no_bad BEFORE INSERT ON page_diagram WHEN NEW.spec='bad' "
        "BEGIN SELECT RAISE(ABORT,'bad diagram'); END");
    auto failed = store().save_local_diagrams(book_, 2, 2, {"new", "bad"});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "bad diagram");
    EXPECT_EQ(store().local_diagram_version(book_, 2).value(), 1);
    EXPECT_EQ(store().page_diagrams(book_, 2, 2).value(), (Records{{2, "local", nullopt, nullopt, nullopt, "kept"}}));

    // An unknown book fails even when there is no diagram to insert.
    EXPECT_FALSE(store().save_local_diagrams(999, 1, 1, {}));
}

// Answer diagrams are listed and deleted per book; a second book with one of its own shows that
// neither call crosses over.
TEST_F(Diagrams, AnswerDiagramsBelongToTheirBook) {
    std::int64_t other = import("other", {kEnglish});
    auto a = store().save_answer_diagram(book_, 2, "Why?", "Because.", std::string_view("because"), "{\"a\":1}");
    auto b = store().save_answer_diagram(book_, 1, "How?", "Like so.", nullopt, "{}");
    auto c = store().save_answer_diagram(other, 1, "Who?", "Them.", nullopt, "{}");
    ASSERT_TRUE(a && b && c);
    // The diagram for page 2 has the lower id, so the listing below, which starts with page 1,
    // must be sorted by page and not by id.
    EXPECT_LT(*a, *b);

    auto listed = store().answer_diagrams(book_, 1, 2).value();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, *b);
    EXPECT_EQ(listed[0].anchor, nullopt);
    EXPECT_EQ(listed[1].id, *a);
    EXPECT_EQ(listed[1].question, "Why?");
    EXPECT_EQ(listed[1].answer, "Because.");
    EXPECT_EQ(listed[1].anchor, "because");
    EXPECT_EQ(listed[1].spec, "{\"a\":1}");
    // The time of saving is not predictable, so just its length is checked: 19 characters for date
    // and time.
    EXPECT_EQ(listed[1].created_at.size(), 19u);

    // Another book's id deletes nothing.
    ASSERT_TRUE(store().delete_answer_diagram(book_, *c));
    // The deletion reported success although the id belongs to another book, so success does not
    // prove that a row was removed.
    EXPECT_EQ(store().answer_diagrams(other, 1, 1).value().size(), 1u);
    ASSERT_TRUE(store().delete_answer_diagram(book_, *a));
    EXPECT_EQ(store().answer_diagrams(book_, 1, 9).value().size(), 1u);

    EXPECT_FALSE(store().save_answer_diagram(999, 1, "q", "a", nullopt, "{}"));
}

}  // namespace diagrams_test
