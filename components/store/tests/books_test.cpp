/*
 * Runs the store's book operations against a real SQLite database: import and re-import, deletion,
 * title and category edits, and the order of the listing. A test acts through store() and checks
 * what it reads back; where the public calls cannot set up or show a state, it opens the same
 * database file with RawDb and uses plain SQL. Store calls return either a value or an error, so a
 * test asserts success before it relies on a result. Several tests use literal row ids and depend
 * on the library starting empty, with ids counting up from 1.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/sha256.h"
#include "store/setting_keys.h"
#include "store_test_util.h"

namespace books_test {

using store_test::Library;
using store_test::RawDb;
namespace key = store::setting_key;

using Sections = std::vector<common::OutlineSection>;

// Reduces page records to their text, in the order given, so that one comparison covers content,
// order and page count together.
std::vector<std::string> texts(const std::vector<store::PageRecord>& pages) {
    std::vector<std::string> out;
    for (const auto& p : pages) out.push_back(p.text);
    return out;
}

class Books : public Library {};

// A book is recognised by the hash of its file's bytes. Path, title and format all differ in the
// second import, yet the id stays the same because both files hold "same bytes".
TEST_F(Books, ReimportOfTheSameFileRefreshesTheExistingBook) {
    Sections first_sections{{"chapter", "One", 1, 2}};
    std::string first_path = source("first.pdf", "same bytes");
    // One page has text and four are empty or hold only whitespace; those four probe which stored
    // pages a later import may fill.
    auto id = store().import_book("First", first_path, "pdf", {"kept", "", "  ", "\n", ""}, first_sections);
    ASSERT_TRUE(id) << id.error().display();

    Sections second_sections{{"lesson", "L1", 1, 1}, {"lesson", "L2", 2, 6}};
    std::string second_path = source("elsewhere.pdf", "same bytes");
    // Page by page: "kept" wins over "replaced?"; "" takes "filled"; the two spaces take "  also
    // filled", whose own leading spaces survive; "\n" stays, so a page holding just a newline does
    // not count as empty; the last "" is offered only spaces and stays ""; the sixth page is new
    // and is appended.
    auto again = store().import_book("Second", second_path, "txt",
                                     {"replaced?", "filled", "  also filled", "not refilled", "  ", "extra"},
                                     second_sections);
    ASSERT_TRUE(again) << again.error().display();
    EXPECT_EQ(*again, *id);

    auto book = store().book(*id).value();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->title, "First");
    // The title stays that of the first import, while the path follows the file that was imported
    // last.
    EXPECT_EQ(book->source_path, second_path);
    EXPECT_EQ(book->source_sha256, common::sha256_hex("same bytes"));
    EXPECT_EQ(texts(store().pages(*id).value()),
              (std::vector<std::string>{"kept", "filled", "  also filled", "\n", "", "extra"}));
    // Sections are replaced as a whole, not merged: the "chapter" entry is gone and the two
    // lessons stand alone.
    EXPECT_EQ(store().sections(*id).value(), second_sections);
    RawDb db(db_path());
    // The second import passed "txt", but the format recorded at the first import stays.
    EXPECT_EQ(db.value("SELECT format FROM book"), "pdf");

    // Fewer pages keep the stored ones; an empty section list clears them.
    ASSERT_TRUE(store().import_book("Third", first_path, "pdf", {"x"}, {}));
    EXPECT_EQ(store().book(*id).value()->page_count, 6);
    EXPECT_TRUE(store().sections(*id).value().empty());
    // Three imports of the same bytes, from two paths and under three titles, still make one book.
    EXPECT_EQ(store().books().value().size(), 1u);
}

// On re-import the incoming title is used only if the stored one is a placeholder. The cases store
// a title, import the same bytes again under "New title" and look at which title is left.
TEST_F(Books, ReimportRetitlesOnlyPlaceholderRowsAndKeepsALearnersTitle) {
    struct Case {
        std::string stored;
        bool learner_named;
        std::string expected;
    };
    // "Deleted book" and a title of spaces count as placeholders. The match is case-sensitive:
    // "deleted book" in lower case is kept like a real title.
    for (const Case& c : {Case{"Deleted book", false, "New title"}, Case{"   ", false, "New title"},
                          Case{"deleted book", false, "deleted book"}, Case{"Mine", true, "Mine"}}) {
        // The bytes include the case's title and flag, so the hashes differ and the cases get
        // separate books. With shared bytes, the second case would land on the first one's row.
        std::string bytes = "bytes of " + c.stored + std::to_string(c.learner_named);
        std::int64_t id = import(bytes, {"p"}, {}, "Old");
        if (c.learner_named) {
            ASSERT_TRUE(store().rename_book(id, c.stored));
        } else {
            // Plain SQL, because rename_book would also record the title as the learner's choice.
            // The text is pasted between single quotes, so a stored title in this table must not
            // contain one.
            RawDb(db_path()).exec("UPDATE book SET title='" + c.stored + "' WHERE id=" + std::to_string(id));
        }
        // Getting the same id back proves that this was a re-import; otherwise the title check
        // below would be looking at a fresh book.
        ASSERT_EQ(import(bytes, {"p"}, {}, "New title"), id);
        EXPECT_EQ(store().book(id).value()->title, c.expected) << c.stored;
    }
}

// A document from which no page text came is still a valid book, and its record shows the
// defaults: no pages, "Uncategorized", no mode and no activity.
TEST_F(Books, NewImportWithoutPagesStillCreatesTheBook) {
    std::int64_t id = import("empty document", {});
    auto book = store().book(id).value();
    ASSERT_TRUE(book);
    EXPECT_EQ(book->page_count, 0);
    EXPECT_EQ(book->category, "Uncategorized");
    EXPECT_EQ(book->mode, std::nullopt);
    EXPECT_EQ(book->last_activity, std::nullopt);
    // The import time is the current time, so only its length is compared: 19 characters, a date
    // and a time in whole seconds.
    EXPECT_EQ(book->imported_at.size(), std::string("2026-01-01 00:00:00").size());
    // Asking for an id that does not exist succeeds with an empty optional; it is not an error.
    EXPECT_EQ(store().book(id + 1).value(), std::nullopt);
}

// Two failures at different depths: a source file that cannot be read, and a row that the database
// refuses. Neither may leave anything behind.
TEST_F(Books, ImportErrorsLeaveTheLibraryUnchanged) {
    std::string missing = (dir_.path() / "missing.pdf").string();
    auto unreadable = store().import_book("T", missing, "pdf", {"p"}, {});
    ASSERT_FALSE(unreadable);
    // The message joins the path with the system's text for a missing file, so the caller can see
    // which source failed.
    EXPECT_EQ(unreadable.error().display(), "reading imported source " + missing + ": No such file or directory");

    // This source can be read, so the import gets as far as the database, where the CHECK on the
    // format column refuses "doc". The caller receives SQLite's message unchanged.
    auto bad_format = store().import_book("T", source("a.doc", "doc bytes"), "doc", {"p1", "p2"},
                                          {{"chapter", "C", 1, 2}});
    ASSERT_FALSE(bad_format);
    EXPECT_EQ(bad_format.error().display(), "CHECK constraint failed: format IN ('pdf','txt')");

    RawDb db(db_path());
    // The three counts are added up, and as none can be negative, "0" means that all three tables
    // are empty.
    EXPECT_EQ(db.value("SELECT (SELECT COUNT(*) FROM book)+(SELECT COUNT(*) FROM page)+(SELECT COUNT(*) FROM book_section)"),
              "0");
}

// A re-import changes the path, the pages and the sections in one transaction. The failure is
// forced at the sections, so the other changes have to be undone along with them.
TEST_F(Books, FailedReimportRollsBackEveryStatement) {
    std::string path = source("book.pdf", "bytes");
    auto id = store().import_book("T", path, "pdf", {""}, {{"chapter", "Old", 1, 1}});
    ASSERT_TRUE(id);
    RawDb db(db_path());
    // Created after the first import, whose own section must still go in. RAISE(ABORT) undoes just
    // the statement that failed; earlier statements of the transaction would stay unless the store
    // rolls back itself.
    db.exec("CREATE TRIGGER refuse BEFORE INSERT ON book_section BEGIN SELECT RAISE(ABORT,'sections refused'); END;");

    // Had it succeeded, this would have moved the path, filled the empty page, added a second page
    // and replaced the section. The checks below cover each of these.
    auto failed = store().import_book("T", source("moved.pdf", "bytes"), "pdf", {"filled", "added"},
                                      {{"chapter", "New", 1, 2}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "sections refused");
    EXPECT_EQ(store().book(*id).value()->source_path, path);
    EXPECT_EQ(texts(store().pages(*id).value()), std::vector<std::string>{""});
    EXPECT_EQ(store().sections(*id).value(), (Sections{{"chapter", "Old", 1, 1}}));

    // The store is usable afterwards: no transaction was left open.
    ASSERT_TRUE(store().set_setting("voice", "af_heart"));
    // Read through a separate RawDb, which sees the setting only if it was really committed and is
    // not still waiting in an open transaction.
    EXPECT_EQ(RawDb(db_path()).value("SELECT value FROM setting WHERE key='voice'"), "af_heart");
}

// The lookup works in both directions, from book to hash and from hash to book, and compares the
// hash text exactly.
TEST_F(Books, FingerprintLookupIsExact) {
    std::int64_t id = import("fingerprinted", {"p"});
    std::string hash = common::sha256_hex("fingerprinted");
    EXPECT_EQ(store().book_fingerprint(id).value(), hash);
    EXPECT_EQ(store().book_id_by_source_hash(hash).value(), id);
    // The same hash in capitals finds nothing: the lookup does not fold case, so callers must pass
    // the form that sha256_hex returns.
    std::string upper = hash;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(store().book_id_by_source_hash(upper).value(), std::nullopt);
    EXPECT_EQ(store().book_fingerprint(id + 1).value(), std::nullopt);

    RawDb db(db_path());
    // These rows carry no hash. The first gets the next free id, id + 1, so the same call as above
    // now meets a book that exists and still returns an empty optional. A caller cannot tell an
    // unknown book from one without a fingerprint.
    db.exec("INSERT INTO book(title,source_path,format) VALUES ('a','/a','pdf'),('b','/b','txt')");
    EXPECT_EQ(store().book_fingerprint(id + 1).value(), std::nullopt);
}

// Helpers for filling a book with dependent rows and settings, so that a test can delete it and
// see what is gone and what is left.
class BookDeletion : public Library {
protected:
    // Rows in every table that hangs on a book, for `book` and its pages.
    void fill_dependents(RawDb& db, std::int64_t book, std::int64_t page) {
        std::string b = std::to_string(book), p = std::to_string(page);
        // The page id is part of the audio path: page 1 yields /a/1-1.wav and /a/1-2.wav. A path
        // returned by the deletion can thus be traced to its page, and one from another book would
        // stand out.
        db.exec("INSERT INTO script(page_id,mode,text) VALUES (" + p + ",'casual','s'),(" + p + ",'casual@hi','s');"
                "INSERT INTO script_sentence VALUES (" + p + ",'casual',0,'s');"
                "INSERT INTO teaching_notes VALUES (" + p + ",'casual','n');"
                "INSERT INTO audio_cache VALUES (" + p + ",'casual',0,'af_heart','/a/" + p + "-1.wav'),"
                "(" + p + ",'casual@hi',0,'hf_alpha','/a/" + p + "-2.wav');"
                "INSERT INTO position(book_id,page_ordinal,sentence_index) VALUES (" + b + ",1,0);"
                "INSERT INTO study_log(book_id,category,start_page,end_page,summary) VALUES (" + b + ",'c',1,1,'s');"
                "INSERT INTO page_diagram(book_id,page,source,spec) VALUES (" + b + ",1,'script','{}');"
                "INSERT INTO page_diagram_scan VALUES (" + b + ",1,1);"
                "INSERT INTO answer_diagram(book_id,page,question,answer,spec) VALUES (" + b + ",1,'q','a','{}');"
                "INSERT INTO narrated_page(book_id,page) VALUES (" + b + ",1);");
    }

    // Settings tied to a book by nothing but the id inside their name. Some names carry the book
    // id and others the page id, so a book with two pages needs one call per page; the book-level
    // keys then repeat, which does no harm. A kind of key that delete_book has to clear belongs in
    // this list, or the tests will not notice it being left behind.
    std::vector<std::string> book_keys(std::int64_t book, std::int64_t page) {
        return {key::book_output_language(book), key::book_source_language(book), key::study_plan_from_zero(book),
                key::study_foundation_cache_v1(book), key::ai_outline_pending_v1(book), key::source_outline_v2(book),
                key::full_document_overview_v3(book), key::full_document_overview_v4(book, "en"),
                key::lesson_key_points_v1(book, 1, 3, "hi"), "teaching_cache_v6_" + std::to_string(book) + "_x",
                key::related_books(book), key::related_ranges(book, 99),
                key::teaching_revision(page, "casual@hi"), key::teaching_source_end(page, "casual"),
                key::study_content_prompt_v3(page, "plain"), key::brief_content_prompt_v5(page),
                key::vision_ocr_updated_v1(page), key::ocr_word_boxes_v1(page), key::vision_ocr_v1_page(page),
                key::vision_ocr_applied_v1(page, "plain", page)};
    }

    // ASSERT_TRUE works here because the function returns void. A failure leaves this helper but
    // not the calling test, which runs on and is marked as failed.
    void set_all(const std::vector<std::string>& keys) {
        for (const auto& k : keys) ASSERT_TRUE(store().set_setting(k, "v")) << k;
    }

    // Keeps the order of the input, so the result equals the input exactly when no key was lost,
    // and is empty when all are gone.
    std::vector<std::string> present(const std::vector<std::string>& keys) {
        std::vector<std::string> out;
        for (const auto& k : keys)
            if (store().setting(k).value()) out.push_back(k);
        return out;
    }
};

// Two books with the same kinds of rows and settings live side by side; one is deleted, and both
// are checked, so a deletion that reaches too far shows up as well as one that leaves something.
TEST_F(BookDeletion, RemovesEverythingOfTheBookAndNothingOfOthers) {
    std::int64_t doomed = import("doomed", {"p1", "p2"});
    // The SQL and the keys below use book 1 and pages 1 and 2 as literals, so the test stops here
    // if the ids come out differently.
    ASSERT_EQ(doomed, 1);
    RawDb db(db_path());
    // Row ids chosen so that key patterns of book 1 and page 1 must not reach 11 or 21.
    db.exec("INSERT INTO book(id,title,source_path,format) VALUES (11,'other','/o','pdf');"
            "INSERT INTO page(id,book_id,ordinal,text) VALUES (11,11,1,'o1'),(21,11,2,'o2');");
    fill_dependents(db, 1, 1);
    // Book 11 gets the same rows as book 1. Its id begins and ends with 1, and page 21 ends with
    // 1, so a loose match would hit them: "teaching_cache_v6_1" is also the start of
    // "teaching_cache_v6_11_x".
    fill_dependents(db, 11, 11);
    set_all(book_keys(1, 1));
    set_all(book_keys(1, 2));
    set_all(book_keys(11, 11));
    set_all(book_keys(11, 21));
    ASSERT_TRUE(store().rename_book(1, "Named"));
    ASSERT_TRUE(store().set_setting("voice", "af_heart"));

    // The deletion returns the paths of the book's cached audio, taken from rows that it removes,
    // so they cannot be looked up afterwards.
    auto paths = store().delete_book(1);
    ASSERT_TRUE(paths) << paths.error().display();
    // Sorted because the order of the paths is not part of what is checked.
    std::sort(paths->begin(), paths->end());
    EXPECT_EQ(*paths, (std::vector<std::string>{"/a/1-1.wav", "/a/1-2.wav"}));

    // Tables that refer to the book directly; those in the next loop refer to it through a page.
    for (std::string table : {"page", "book_section", "position", "study_log", "page_diagram", "page_diagram_scan",
                              "answer_diagram", "narrated_page"})
        EXPECT_EQ(db.value("SELECT COUNT(*) FROM " + table + " WHERE book_id=1"), "0") << table;
    for (std::string table : {"script", "script_sentence", "teaching_notes", "audio_cache"}) {
        EXPECT_EQ(db.value("SELECT COUNT(*) FROM " + table + " WHERE page_id IN (1,2)"), "0") << table;
        // The rows of page 11 must remain, which also shows that the zero counts do not come from
        // tables that were never filled.
        EXPECT_NE(db.value("SELECT COUNT(*) FROM " + table + " WHERE page_id=11"), "0") << table;
    }
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM narrated_page WHERE book_id=11"), "1");

    auto doomed_keys = book_keys(1, 1);
    for (auto& k : book_keys(1, 2)) doomed_keys.push_back(k);
    EXPECT_EQ(present(doomed_keys), std::vector<std::string>{});
    auto other_keys = book_keys(11, 11);
    for (auto& k : book_keys(11, 21)) other_keys.push_back(k);
    // Comparing with the full list shows that none of the other book's keys was lost.
    EXPECT_EQ(present(other_keys), other_keys);
    // The marker that rename_book set outlives the book, which is why book_keys leaves it out.
    EXPECT_EQ(store().setting(key::book_title_user(1)).value(), "1");
    EXPECT_EQ(store().setting("voice").value(), "af_heart");
    EXPECT_EQ(store().book(11).value()->page_count, 2);
}

// Deleting a book without audio succeeds with an empty list, while deleting one that does not
// exist is an error. Callers can therefore tell the two apart.
TEST_F(BookDeletion, UnknownBookFailsAndKeepsItsSettings) {
    std::int64_t id = import("no audio", {"p"});
    auto paths = store().delete_book(id);
    ASSERT_TRUE(paths);
    EXPECT_TRUE(paths->empty());

    // Written after the book is gone, so that the second, failing deletion has a setting under
    // this id which it must leave in place.
    ASSERT_TRUE(store().set_setting(key::book_output_language(id), "hi"));
    auto again = store().delete_book(id);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().display(), "study was not found in the library");
    EXPECT_EQ(store().setting(key::book_output_language(id)).value(), "hi");
}

// Ids come back into use after a deletion, so a setting left under an old id would silently apply
// to a different book.
TEST_F(BookDeletion, ABookThatReusesTheRowIdsInheritsNoSettings) {
    std::int64_t first = import("first", {"p1", "p2"});
    auto first_pages = store().pages(first).value();
    set_all(book_keys(first, first_pages[0].id));
    ASSERT_TRUE(store().delete_book(first));

    // SQLite hands out the freed ids again.
    std::int64_t second = import("second", {"q1", "q2"});
    // The check at the end means something only if book and page really got the old ids, so both
    // are asserted first.
    ASSERT_EQ(second, first);
    auto second_pages = store().pages(second).value();
    ASSERT_EQ(second_pages[0].id, first_pages[0].id);
    EXPECT_EQ(present(book_keys(second, second_pages[0].id)), std::vector<std::string>{});
}

// Walks through the ways to change a title or category, which differ in what they may overwrite: a
// suggestion yields to the learner's title, a fill replaces just placeholders, and a rename or
// set_category replaces what is there.
TEST_F(Books, TitleAndCategoryEdits) {
    std::int64_t id = import("edits", {"p"}, {}, "Imported");
    ASSERT_TRUE(store().suggest_book_title(id, "  Suggested\t"));
    EXPECT_EQ(store().book(id).value()->title, "Suggested");
    // Trimming covers Unicode spaces: the no-break space in front and the ideographic space at the
    // end go, while the em space between the words stays.
    ASSERT_TRUE(store().rename_book(id, "\u00a0Learner\u2003title\u3000"));
    EXPECT_EQ(store().book(id).value()->title, "Learner\u2003title");
    EXPECT_EQ(store().setting(key::book_title_user(id)).value(), "1");
    // The call succeeds but changes nothing, because the rename above marked the title as the
    // learner's.
    ASSERT_TRUE(store().suggest_book_title(id, "Ignored"));
    EXPECT_EQ(store().book(id).value()->title, "Learner\u2003title");

    // Unknown ids are no error; rename still records the learner's choice.
    EXPECT_TRUE(store().rename_book(99, "x"));
    EXPECT_EQ(store().setting(key::book_title_user(99)).value(), "1");
    EXPECT_TRUE(store().set_category(99, "x"));

    struct Fill {
        std::string stored;
        bool replaced;
    };
    // The marker from the rename is still set, yet placeholders are filled: fill_missing_title
    // goes by the stored text alone. Case and outer spaces do not matter, but the whole title must
    // match, so "Untitled 2" stays.
    for (const Fill& f : {Fill{" Untitled ", true}, Fill{"IMPORTED BOOK", true}, Fill{"", true},
                          Fill{"document", true}, Fill{"Untitled Book", true}, Fill{"Untitled 2", false},
                          Fill{"Algebra", false}}) {
        RawDb(db_path()).exec("UPDATE book SET title='" + f.stored + "' WHERE id=" + std::to_string(id));
        ASSERT_TRUE(store().fill_missing_title(id, " Filled "));
        EXPECT_EQ(store().book(id).value()->title, f.replaced ? "Filled" : f.stored) << f.stored;
    }
    // For categories, blank text and "uncategorized" in capitals count as missing; a real one such
    // as "Physics" stays untouched.
    for (const Fill& f : {Fill{"", true}, Fill{"   ", true}, Fill{"UNCATEGORIZED", true}, Fill{"Physics", false}}) {
        RawDb(db_path()).exec("UPDATE book SET category='" + f.stored + "' WHERE id=" + std::to_string(id));
        ASSERT_TRUE(store().fill_missing_category(id, "\tMaths "));
        EXPECT_EQ(store().book(id).value()->category, f.replaced ? "Maths" : f.stored) << f.stored;
    }
    ASSERT_TRUE(store().set_category(id, "  History\n"));
    EXPECT_EQ(store().book(id).value()->category, "History");
}

// The overview keeps its spaces and line break, unlike titles and categories, which are trimmed. A
// mode comes back without its "@hi" suffix but is not trimmed, as " casual" shows.
TEST_F(Books, OverviewAndModeAreStoredAsGiven) {
    std::int64_t id = import("mode", {"p"});
    ASSERT_TRUE(store().save_overview(id, "  An overview.\n"));
    ASSERT_TRUE(store().set_mode(id, "brief_page_v3@hi"));
    auto book = store().book(id).value();
    EXPECT_EQ(book->overview, "  An overview.\n");
    EXPECT_EQ(book->mode, "brief_page_v3");
    ASSERT_TRUE(store().set_mode(id, " casual"));
    EXPECT_EQ(store().book(id).value()->mode, " casual");
}

// Analysis sets title and category in one call but decides on each separately, so one may change
// while the other stays.
TEST_F(Books, AnalysedMetadataRespectsLearnerTitlesAndRealCategories) {
    struct Case {
        std::string title;
        bool named;
        std::string category;
        std::string analysed_title;
        std::string analysed_category;
        std::string want_title;
        std::string want_category;
    };
    // Row 2: empty analysed values change nothing, not even a placeholder category. Row 4: "
    // DOCUMENT " is replaced although marked as the learner's, because it is a generic title. Row
    // 5: an empty title with the marker is kept, and " uncategorized" counts as a real category
    // because of its leading space.
    const Case cases[] = {
        {"Scan 1", false, "Uncategorized", " Calculus ", " Maths ", "Calculus", "Maths"},
        {"Scan 1", false, "uncategorized", "", "", "Scan 1", "uncategorized"},
        {"My notes", true, "", "Calculus", "Maths", "My notes", "Maths"},
        {"  DOCUMENT ", true, "Physics", "Calculus", "Maths", "Calculus", "Physics"},
        {"", true, " uncategorized", "Calculus", "Maths", "", " uncategorized"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter makes the bytes differ, so the cases get separate books. It has already
        // moved on when the messages below print it, so the first case is reported as 1.
        std::int64_t id = import("analysed " + std::to_string(n++), {"p"});
        RawDb(db_path()).exec("UPDATE book SET title='" + c.title + "', category='" + c.category + "' WHERE id=" +
                              std::to_string(id));
        if (c.named) {
            // Sets the marker directly, since rename_book would write a title too, and trim it,
            // losing the spaces that row 4 needs.
            ASSERT_TRUE(store().set_setting(key::book_title_user(id), "1"));
        }
        ASSERT_TRUE(store().save_analyzed_metadata(id, c.analysed_title, c.analysed_category));
        auto book = store().book(id).value();
        EXPECT_EQ(book->title, c.want_title) << n;
        EXPECT_EQ(book->category, c.want_category) << n;
    }
}

TEST_F(Books, ListingPutsTheMostRecentActivityFirst) {
    std::int64_t studied_yesterday = import("a", {"p"});
    std::int64_t imported_today = import("b", {"p"});
    std::int64_t hour_ago = import("c", {"p"});
    std::int64_t tie_low = import("d", {"p"});
    std::int64_t tie_high = import("e", {"p"});
    RawDb db(db_path());
    auto id = [](std::int64_t v) { return std::to_string(v); };
    // Three books get times relative to now, so they stay recent whenever the test runs; the two
    // tie books get fixed times and must sort last, which presumes a clock more than a day past
    // them.
    db.exec("UPDATE book SET imported_at=datetime('now','-30 days') WHERE id<>" + id(imported_today) + ";"
            "UPDATE book SET imported_at=datetime('now','-2 hours') WHERE id=" + id(imported_today) + ";"
            "UPDATE book SET last_studied_at=strftime('%Y-%m-%d %H:%M:%f','now','-1 day') WHERE id=" +
            id(studied_yesterday) + ";"
            "INSERT INTO position(book_id,page_ordinal,sentence_index,updated_at) VALUES (" + id(hour_ago) +
            ",1,0,strftime('%Y-%m-%d %H:%M:%f','now','-1 hour'));"
            "UPDATE book SET imported_at='2020-01-01 00:00:00' WHERE id IN (" + id(tie_low) + "," + id(tie_high) + ");"
            // Mixed forms: the whole-second log entry is the later one.
            "UPDATE book SET last_studied_at='2026-01-01 09:59:59.900' WHERE id=" + id(tie_low) + ";"
            "INSERT INTO study_log(book_id,category,start_page,end_page,summary,completed_at) VALUES"
            " (" + id(tie_low) + ",'c',1,1,'first','2025-12-31 08:00:00'),"
            " (" + id(tie_low) + ",'c',1,2,'second','2026-01-01 10:00:00'),"
            // Merged from another device later: a higher id, an older time.
            " (" + id(tie_low) + ",'c',3,3,'merged','2025-12-31T09:00:00Z');"
            "INSERT INTO position(book_id,page_ordinal,sentence_index,updated_at) VALUES (" + id(tie_high) +
            ",1,0,'2026-01-01 10:00:00');");

    auto books = store().books();
    ASSERT_TRUE(books) << books.error().display();
    std::vector<std::int64_t> order;
    for (const auto& b : *books) order.push_back(b.id);
    // One hour ago by position, two hours ago by import, one day ago by study; then the two books
    // that tie at 10:00:00, where the higher id goes first.
    EXPECT_EQ(order, (std::vector<std::int64_t>{hour_ago, imported_today, studied_yesterday, tie_high, tie_low}));

    const auto& low = books->back();
    // The log entry at 10:00:00 beats the study time of 09:59:59.900, although the two are written
    // with different precision.
    EXPECT_EQ(low.last_activity, "2026-01-01 10:00:00");
    // The latest entry is picked by its completion time: "merged" has the highest id but an older
    // time, so "second" wins.
    EXPECT_EQ(low.last_summary, "second");
    EXPECT_EQ(low.last_completed_at, "2026-01-01 10:00:00");
    // The import time decides this book's place in the list but is not reported as activity.
    EXPECT_EQ(books->at(1).last_activity, std::nullopt);
}

// One unreadable row makes books() return an error instead of a list that silently lacks a book.
TEST_F(Books, ARowThatBreaksItsTypesFailsTheWholeListing) {
    import("good", {"p"});
    import("bad", {"p"});
    // SQLite keeps a blob as a blob even in a text column, so this puts a value of the wrong type
    // into the second book's title.
    RawDb(db_path()).exec("UPDATE book SET title=X'00' WHERE id=2");
    auto books = store().books();
    ASSERT_FALSE(books);
    EXPECT_EQ(books.error().display(), "Invalid column type Blob at index: 1, name: title");
    EXPECT_TRUE(store().book(1).value());
}

}  // namespace books_test
