// The cloud reply records: the book digest (pinned over a fixed snapshot and
// taken from a real library), upload plans of sparse source files, and the
// rows and page texts turned into reply and snapshot records.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/cloud/cloud_replies.h"
#include "commands/library/library_replies.h"
#include "commands/common/reply.h"
#include "commands/cloud/sync_records_json.h"
#include "common/sha256.h"
#include "temp_folder.h"

namespace cloud_replies_test {

using namespace commands;
namespace fs = std::filesystem;

// Serves both as the snapshot's source fingerprint and as the stem of upload part names. The files
// measured in UploadPlan do not hash to it, so those cases also show that plan_upload names parts
// from the fingerprint it is given.
constexpr const char* kFingerprint = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// Returns a new value on each call, so a test can change one field and compare digests with an
// untouched snapshot. Editing a value here that the digest covers means the pinned digest below
// has to be computed again.
store::SyncBook fixed_snapshot() {
    store::SyncBook book;
    book.source_sha256 = kFingerprint;
    book.title = "Cells";
    book.category = "Science";
    book.format = "pdf";
    book.mode = "brief_page_v3";
    book.output_language = "en";
    book.source_language = "eng";
    book.pages = {{1, "The cell is the unit of life."}, {2, "Cells divide."}};
    // The kinds differ on purpose: the lesson count matches the exact lowercase word, so these
    // three sections give section_count 3 but lesson_count 1.
    book.sections = {{"lesson", "Lesson 1", 1, 1}, {"Lesson", "Lesson 2", 2, 2}, {"chapter", "Chapter 1", 1, 2}};
    book.scripts = {{"en", 3, std::nullopt, 1, "brief_page_v3", "The cell. It lives.", {"The cell.", "It lives."},
                     "2024-05-01 09:30:00"}};
    book.position = store::SyncPosition{1, 0, "2024-05-01 09:31:00"};
    book.narrated_pages = {1};
    return book;
}

TEST(BookDigest, PinnedOverTheWrittenSnapshot) {
    auto digest = book_digest(fixed_snapshot(), true);
    // SHA-256 of the snapshot text the writer gives (checked apart from this program).
    EXPECT_EQ(digest.digest, "c7f440eb999e83c2ce0c453524fad9dd3ebda2f48080f8b7b90242261f0b9573");
    EXPECT_EQ(digest.page_count, 2u);
    EXPECT_EQ(digest.section_count, 3u);
    EXPECT_EQ(digest.lesson_count, 1u);  // "Lesson" and "chapter" are not lessons
    // Comparing the text rather than parsed JSON also fixes the key order and the absence of
    // spaces. The raw string pieces are split only to insert the fingerprint.
    EXPECT_EQ(book_digest_to_json(digest).text(),
              std::string(R"({"source_sha256":")") + kFingerprint +
                  R"(","title":"Cells","category":"Science","format":"pdf","mode":"brief_page_v3","page_count":2,)"
                  R"("section_count":3,"lesson_count":1,)"
                  R"("digest":"c7f440eb999e83c2ce0c453524fad9dd3ebda2f48080f8b7b90242261f0b9573",)"
                  R"("source_available":true})");

    // One sentence of reading progress is enough to give another digest, so a moved position shows
    // up as a difference between two copies of a book.
    auto moved = fixed_snapshot();
    moved.position->sentence_index = 1;
    EXPECT_NE(book_digest(moved, true).digest, digest.digest);
    // The script's text stays the same and its time moves by one second, which shows that the
    // timestamp itself is part of the digest.
    auto retimed = fixed_snapshot();
    retimed.scripts[0].updated_at = "2024-05-01 09:30:01";
    EXPECT_NE(book_digest(retimed, true).digest, digest.digest);
    // Availability of the source file is reported beside the digest but not mixed into it: a
    // device with the file and one without it get the same digest for the same book.
    EXPECT_EQ(book_digest(fixed_snapshot(), false).digest, digest.digest);
}

TEST(BookDigest, FromTheLibrary) {
    // Declared before the store, so the store is destroyed first, while the folder object still
    // exists.
    TempFolder folder;
    auto store = store::Store::open_connection(folder.path() / "study.sqlite3");
    ASSERT_TRUE(store) << store.error().display();
    auto source = folder.write("cells.txt", "The cell is the unit of life.\f Cells divide.");
    auto book = store->import_book("Cells", source.string(), "txt", {"The cell is the unit of life.", "Cells divide."},
                                   {{"lesson", "Lesson 1", 1, 1}, {"chapter", "Chapter 1", 1, 2}});
    ASSERT_TRUE(book) << book.error().display();
    ASSERT_TRUE(store->save_position(*book, 1, 0));

    auto first = digest_book(*store, *book);
    ASSERT_TRUE(first) << first.error().display();
    EXPECT_TRUE(first->source_available);
    EXPECT_EQ(first->title, "Cells");
    EXPECT_EQ(first->page_count, 2u);
    EXPECT_EQ(first->lesson_count, 1u);
    EXPECT_EQ(first->source_sha256, common::sha256_file_hex(source).value());
    // Digesting a book must not change what is digested: a second call on an untouched library
    // gives the same value.
    auto again = digest_book(*store, *book);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->digest, first->digest);

    // Two changes at once, with separate effects: the new position changes the digest, and the
    // removed file turns source_available off. The call still succeeds without the file, so the
    // fingerprint must come from the library and not from reading the source again.
    ASSERT_TRUE(store->save_position(*book, 1, 1));
    fs::remove(source);
    auto moved = digest_book(*store, *book);
    ASSERT_TRUE(moved);
    EXPECT_NE(moved->digest, first->digest);
    EXPECT_FALSE(moved->source_available);

    // The fresh library holds a single book, so this id matches no row.
    auto missing = digest_book(*store, *book + 100);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "book is missing or has no source fingerprint");
}

TEST(UploadPlan, PartsOfSparseFiles) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::uintmax_t size;
        std::vector<std::string> parts;
    };
    const std::string fp = kFingerprint;
    // The limit for one part is 45 MiB, 47,185,920 bytes. A file of exactly that size keeps the
    // plain name; one byte more gives two parts with numbered suffixes, and 100,000,000 bytes need
    // three. An empty file still gets one part, and a name without an extension is planned as pdf.
    const Case cases[] = {
        {"exact.pdf", 47'185'920, {fp + ".pdf"}},
        {"over.pdf", 47'185'921, {fp + ".pdf.part0", fp + ".pdf.part1"}},
        {"large.pdf", 100'000'000, {fp + ".pdf.part0", fp + ".pdf.part1", fp + ".pdf.part2"}},
        {"notes.txt", 0, {fp + ".txt"}},
        {"no-extension", 10, {fp + ".pdf"}},
    };
    for (const auto& c : cases) {
        auto path = folder.write(c.name, "");
        // Growing an empty file sets its size without writing the content, so the large cases stay
        // quick. The plan needs just the size and the name.
        fs::resize_file(path, c.size);
        auto plan = plan_upload(fp, path);
        ASSERT_TRUE(plan) << plan.error().display();
        EXPECT_EQ(plan->total_size, c.size) << c.name;
        EXPECT_EQ(plan->num_parts, c.parts.size()) << c.name;
        EXPECT_EQ(plan->part_names, c.parts) << c.name;
    }

    auto two = plan_upload(fp, folder.path() / "over.pdf");
    EXPECT_EQ(upload_plan_to_json(*two).text(), R"({"total_size":47185921,"num_parts":2,"part_names":[")" + fp +
                                                    R"(.pdf.part0",")" + fp + R"(.pdf.part1"]})");

    // exact.pdf exists from the loop above, so the absent fingerprint is the sole reason for this
    // refusal.
    auto unfingerprinted = plan_upload(std::nullopt, folder.path() / "exact.pdf");
    ASSERT_FALSE(unfingerprinted);
    EXPECT_EQ(unfingerprinted.error().display(), "Book has no source fingerprint.");
    auto gone = plan_upload(fp, folder.path() / "gone.pdf");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Could not inspect book file: No such file or directory (os error 2)");
}

TEST(LibraryReplies, RowsBecomeRecords) {
    // The two times differ, so the checks can tell which one was taken: last_activity is June 2,
    // the time beside the recap is June 1.
    store::BookRecord studied{1, "Cells", "exam", "Own overview.", "/books/cells.pdf", "Science",
                              "2024-05-01 10:00:00", "2024-06-02 08:00:00", 12, "Newest recap.",
                              "2024-06-01T09:00:00Z", "ab"};
    // Without last_activity the recap's time is used instead, and its text passes through
    // unchanged, with the "T" and "Z" kept.
    store::BookRecord logged_only = studied;
    logged_only.last_activity = std::nullopt;
    store::BookRecord fresh{2, "Ions", std::nullopt, std::nullopt, "/books/ions.pdf", "Uncategorized",
                            "2024-05-01 10:00:00", std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt};
    store::BookRecord described = fresh;
    described.overview = "Own overview.";

    auto shelf = collect_book_summaries({studied, logged_only, fresh, described});
    ASSERT_EQ(shelf.size(), 4u);
    EXPECT_EQ(shelf[0].last_studied_at, "2024-06-02 08:00:00");
    EXPECT_EQ(shelf[0].overview, "Newest recap.");
    EXPECT_EQ(shelf[1].last_studied_at, "2024-06-01T09:00:00Z");
    // Absent values appear as null and their keys are not left out, so the page finds the same
    // keys for a new book as for a studied one.
    EXPECT_EQ(list_reply(std::vector{shelf[2]}).text(),
              R"([{"id":2,"title":"Ions","mode":null,"category":"Uncategorized","imported_at":"2024-05-01 10:00:00",)"
              R"("last_studied_at":null,"source_sha256":null,"page_count":0,"overview":null}])");
    EXPECT_EQ(shelf[3].overview, "Own overview.");

    // Given out of order to show that the rows' order is kept and not sorted by page. The first
    // number of a row does not reach the record.
    auto pages = collect_source_pages({{41, 3, "Three."}, {40, 2, "Two."}});
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(list_reply(pages).text(), R"([{"page":3,"text":"Three."},{"page":2,"text":"Two."}])");

    auto sections = collect_outline_sections({{"chapter", "One", 1, 4}, {"lesson", "1.1", 2, 3}});
    EXPECT_EQ(list_reply(sections).text(),
              R"([{"kind":"chapter","title":"One","start_page":1,"end_page":4},)"
              R"({"kind":"lesson","title":"1.1","start_page":2,"end_page":3}])");

    // The second argument is the number of pages already counted: 0 numbers from 1, and 5 makes
    // the next page 6.
    EXPECT_EQ(enumerate_pages_from({"a", "b", "c"}, 0),
              (std::vector<store::SyncPage>{{1, "a"}, {2, "b"}, {3, "c"}}));
    EXPECT_EQ(enumerate_pages_from({"x"}, 5), (std::vector<store::SyncPage>{{6, "x"}}));
    EXPECT_TRUE(enumerate_pages_from({}, 0).empty());
}

TEST(LibraryReplies, ShelfShowsTheNewestRecap) {
    TempFolder folder;
    auto store = store::Store::open_connection(folder.path() / "study.sqlite3");
    ASSERT_TRUE(store);
    auto logged = store->import_book("Logged", folder.write("a.txt", "a").string(), "txt", {"A."}, {});
    auto plain = store->import_book("Plain", folder.write("b.txt", "b").string(), "txt", {"B."}, {});
    ASSERT_TRUE(logged && plain);
    ASSERT_TRUE(store->save_overview(*plain, "Its own overview."));
    // This overview is stored but must lose to the recaps logged below; the other book has no log
    // and shows its own.
    ASSERT_TRUE(store->save_overview(*logged, "Hidden overview."));
    ASSERT_TRUE(store->save_study_log(*logged, 1, 1, "Older recap."));
    ASSERT_TRUE(store->save_study_log(*logged, 1, 1, "Newer recap."));

    auto rows = store->books();
    ASSERT_TRUE(rows);
    // Books are told apart by id, so the test does not depend on the order in which books()
    // returns them.
    for (const auto& summary : collect_book_summaries(*rows)) {
        if (summary.id == *logged) {
            EXPECT_EQ(summary.overview, "Newer recap.");
            EXPECT_TRUE(summary.last_studied_at);
        } else {
            EXPECT_EQ(summary.overview, "Its own overview.");
        }
    }
}

}  // namespace cloud_replies_test
