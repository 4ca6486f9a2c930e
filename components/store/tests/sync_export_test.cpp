/*
 * Checks what export_sync_book puts into a snapshot: the tests write a book through the store,
 * bend single rows through RawDb, and compare the members that come back. Exporting also writes,
 * since scripts that no longer qualify are deleted from the library on the way. A missing
 * fingerprint or an unreadable history time fails the whole export instead of giving a partial
 * snapshot.
 */
#include <gtest/gtest.h>

#include "common/sha256.h"
#include "language_texts.h"
#include "store/setting_keys.h"
#include "sync_test_util.h"

namespace sync_export_test {

using namespace store_test;
namespace key = store::setting_key;
using Texts = std::vector<std::string>;

class SyncExport : public SyncLibrary {
protected:
    // The content is built from next_ before import raises it, so a first book holds "english 0"
    // and a later call gives other bytes and therefore another book.
    std::int64_t english_book() { return import("english " + std::to_string(next_), Texts(3, kEnglish)); }
    // The index counts from 0 while page ordinals count from 1, so index 0 is page 1. Scripts are
    // keyed by this row id, not by the ordinal.
    std::int64_t page_id(std::int64_t book, std::size_t index) { return store().pages(book).value().at(index).id; }
    // A failed ASSERT inside a helper returns from the helper, not from the test, so the test body
    // still goes on after a failed save.
    void save(std::int64_t page, const std::string& mode, const std::string& text, const Texts& sentences) {
        auto saved = store().save_script(page, mode, text, sentences);
        ASSERT_TRUE(saved) << saved.error().display();
    }
};

// A NULL fingerprint and an id with no row share one message, so the text alone can't tell them
// apart. The database error is kept as the cause in both cases.
TEST_F(SyncExport, BookWithoutFingerprintOrRowCannotBeExported) {
    std::int64_t book = english_book();
    ASSERT_TRUE(store().export_sync_book(book));

    RawDb(db_path()).exec("UPDATE book SET source_sha256=NULL WHERE id=" + std::to_string(book));
    // This is the one book in the library, so book + 100 names no row.
    for (std::int64_t id : {book, book + 100}) {
        auto exported = store().export_sync_book(id);
        ASSERT_FALSE(exported) << id;
        EXPECT_EQ(exported.error().message(), "book is missing or has no source fingerprint");
        ASSERT_NE(exported.error().cause(), nullptr);  // the database's own answer
    }
}

TEST_F(SyncExport, BookMembersAsStored) {
    std::int64_t book = import("members", {kEnglish, kEnglish}, {{"lesson", "One", 1, 1}, {"chapter", "Two", 2, 2}},
                               "Rivers");
    ASSERT_TRUE(store().set_category(book, "Geography"));
    ASSERT_TRUE(store().set_mode(book, "deep@hi"));
    // Both ends count: 1 to 2 yields pages 1 and 2.
    ASSERT_TRUE(store().mark_pages_narrated(book, 1, 2));

    auto plain = store().export_sync_book(book);
    ASSERT_TRUE(plain) << plain.error().display();
    EXPECT_EQ(plain->source_sha256, common::sha256_hex("members"));
    EXPECT_EQ(plain->title, "Rivers");
    EXPECT_EQ(plain->category, "Geography");
    EXPECT_EQ(plain->format, "pdf");
    // The mode was set as "deep@hi", but the part from the @ on does not reach the snapshot's book
    // mode. Script modes do keep theirs, as the next test shows.
    EXPECT_EQ(plain->mode, "deep");
    EXPECT_EQ(plain->output_language, "auto");  // never absent
    EXPECT_EQ(plain->source_language, "eng");
    EXPECT_EQ(plain->pages, (std::vector<store::SyncPage>{{1, kEnglish}, {2, kEnglish}}));
    EXPECT_EQ(plain->sections,
              (std::vector<store::SyncSection>{{"lesson", "One", 1, 1}, {"chapter", "Two", 2, 2}}));
    EXPECT_EQ(plain->narrated_pages, (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(plain->position, std::nullopt);
    EXPECT_TRUE(plain->scripts.empty());
    EXPECT_TRUE(plain->history.empty());

    // The overview marker counts only beside an overview.
    ASSERT_TRUE(store().set_setting(key::full_document_overview_v3(book), "1"));
    EXPECT_EQ(store().export_sync_book(book)->overview, std::nullopt);
    EXPECT_FALSE(store().export_sync_book(book)->overview_cached);
    ASSERT_TRUE(store().save_overview(book, "All about rivers."));
    EXPECT_EQ(store().export_sync_book(book)->overview, "All about rivers.");
    EXPECT_TRUE(store().export_sync_book(book)->overview_cached);
    // The overview text is still stored here, so this shows that the marker's value decides and
    // not its mere presence.
    ASSERT_TRUE(store().set_setting(key::full_document_overview_v3(book), "0"));
    EXPECT_FALSE(store().export_sync_book(book)->overview_cached);

    ASSERT_TRUE(store().set_book_language(book, "fr"));
    ASSERT_TRUE(store().save_position(book, 2, 4));
    auto moved = store().export_sync_book(book).value();
    EXPECT_EQ(moved.output_language, "fr");
    ASSERT_TRUE(moved.position);
    EXPECT_EQ(moved.position->page, 2);
    EXPECT_EQ(moved.position->sentence_index, 4);
    // The time comes from the clock, so it is read back from the row. Equality means the export
    // passes it on unchanged.
    EXPECT_EQ(moved.position->updated_at, RawDb(db_path()).value("SELECT updated_at FROM position"));
}

// Six scripts are saved and a seventh is inserted raw; two on page 3 are then spoiled, which
// leaves five. The indexes used below depend on the export going page by page.
TEST_F(SyncExport, OnlyValidScriptsTravelAndTheOthersAreDeleted) {
    std::int64_t book = english_book();
    std::int64_t p1 = page_id(book, 0), p2 = page_id(book, 1), p3 = page_id(book, 2);
    save(p1, "deep", "Rivers carve valleys. Slowly.", {"Rivers carve valleys.", "Slowly."});
    save(p1, "story_retelling_v2", "A story.", {"A story."});
    save(p2, "deep@hi", "Hindi script.", {"Hindi script."});
    save(p2, "exam", "Exam script.", {});  // still exported without sentences
    save(p3, "plain", "Plain script.", {"Plain script."});
    save(p3, "casual", "Casual script.", {"Casual script."});
    RawDb db(db_path());
    auto p = [](std::int64_t id) { return std::to_string(id); };
    // Going around save_script leaves no revision setting, and no time is given, so this row must
    // come out with revision 0 and the 1970 time.
    db.exec("INSERT INTO script(page_id,mode,text) VALUES (" + p(p3) + ",'story_retelling_v2','Timeless.')");
    db.exec("UPDATE script SET text='There is no readable text on this page.' WHERE page_id=" + p(p3) +
            " AND mode='plain'");
    // save_script records revision 10, as the deep script below shows, so 9 makes this one stale.
    db.exec("UPDATE setting SET value='9' WHERE key='" + key::teaching_revision(p3, "casual") + "'");
    // Three forms of a stored source end: a leading plus is accepted and gives 3, "-2" stays
    // negative, and "3 pages" gives no value because text follows the number.
    ASSERT_TRUE(store().set_setting(key::teaching_source_end(p1, "deep"), "+3"));
    ASSERT_TRUE(store().set_setting(key::teaching_source_end(p2, "deep@hi"), "-2"));
    ASSERT_TRUE(store().set_setting(key::teaching_source_end(p2, "exam"), "3 pages"));

    auto exported = store().export_sync_book(book);
    ASSERT_TRUE(exported) << exported.error().display();
    const std::string stamp = db.value("SELECT updated_at FROM script WHERE page_id=" + p(p1) + " AND mode='deep'");
    ASSERT_EQ(exported->scripts.size(), 5u);
    EXPECT_EQ(exported->scripts[0], (store::SyncScript{"auto", 10, 3, 1, "deep", "Rivers carve valleys. Slowly.",
                                                       {"Rivers carve valleys.", "Slowly."}, stamp}));
    EXPECT_EQ(exported->scripts[1].mode, "story_retelling_v2");
    EXPECT_EQ(exported->scripts[1].teaching_revision, 10u);
    EXPECT_EQ(exported->scripts[2].mode, "deep@hi");
    EXPECT_EQ(exported->scripts[2].source_end, -2);
    EXPECT_EQ(exported->scripts[3].mode, "exam");
    EXPECT_TRUE(exported->scripts[3].sentences.empty());
    EXPECT_EQ(exported->scripts[3].source_end, std::nullopt);
    EXPECT_EQ(exported->scripts[4].mode, "story_retelling_v2");
    EXPECT_EQ(exported->scripts[4].teaching_revision, 0u);
    EXPECT_EQ(exported->scripts[4].updated_at, "1970-01-01 00:00:00");

    // The refusal and the stale teaching script are gone from the library.
    EXPECT_EQ(db.rows("SELECT mode FROM script WHERE page_id=" + p(p3) + " ORDER BY mode"),
              (Texts{"story_retelling_v2"}));
    // The plain and casual scripts had one sentence each and the raw insert had none, so zero
    // shows that the sentences were deleted with their scripts.
    EXPECT_EQ(db.value("SELECT count(*) FROM script_sentence WHERE page_id=" + p(p3)), "0");
}

TEST_F(SyncExport, HistoryInLoggedOrderWithContentIds) {
    std::int64_t book = english_book();
    ASSERT_TRUE(store().set_category(book, "a"));
    const std::string b = std::to_string(book);
    RawDb db(db_path());
    // The first two rows agree in all but the page range, because dropping the fraction gives them
    // the same second. Run together, 1 and 23 read "123", and so do 12 and 3.
    db.exec("INSERT INTO study_log(book_id,category,start_page,end_page,summary,completed_at) VALUES "
            "(" + b + ",'a',1,23,'s','2024-05-01 10:20:30.500'),"
            "(" + b + ",'a',12,3,'s','2024-05-01 10:20:30'),"
            "(" + b + ",'a',12,3,'s','2024-05-01T10:20:31Z')");
    ASSERT_TRUE(store().save_study_log(book, 2, 3, "Rain"));

    auto history = store().export_sync_book(book).value().history;
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].completed_at, "2024-05-01T10:20:30Z");  // fraction dropped
    // The id hashes category, start, end, summary and the normalised time, joined by the byte
    // 0x1f; the book is not part of it. The literals are split because a hex escape takes in all
    // hex digits that follow, so "\x1f1" would be read as one larger value.
    EXPECT_EQ(history[0].id, common::sha256_hex("a\x1f" "1\x1f" "23\x1fs\x1f" "2024-05-01T10:20:30Z"));
    EXPECT_EQ(history[1].start_page, 12);
    EXPECT_EQ(history[3].summary, "Rain");  // insertion order, not time order
    // Without a separator the first two would share one id.
    EXPECT_NE(history[0].id, history[1].id);
    EXPECT_NE(history[1].id, history[2].id);
    for (const auto& entry : history) EXPECT_EQ(entry.id.size(), 64u);

    // SQLite's date functions give NULL for a text they can't read, which matches the error
    // expected below. One such row is enough to fail the export of the whole book.
    db.exec("INSERT INTO study_log(book_id,category,start_page,end_page,summary,completed_at) VALUES "
            "(" + b + ",'a',1,1,'s','yesterday')");
    auto broken = store().export_sync_book(book);
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message().find("Invalid column type Null"), std::string::npos)
        << broken.error().display();
}

}  // namespace sync_export_test
