/*
 * Checks how a snapshot is merged into a library. Its members are validated first, so a refused
 * snapshot leaves the tables as they were; then the book part is committed, and the scripts follow
 * in transactions of up to 25. import_sync_book also compares the file's hash with the
 * fingerprint, while most tests call import_sync_pages to reach the merge rules directly. Tests
 * that need an existing local book give the snapshot that book's source hash, which is how the two
 * are matched. Tables are compared through dump_tables or read through RawDb, so unwanted writes
 * show up too.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>

#include "common/sha256.h"
#include "common/text_case.h"
#include "language_texts.h"
#include "store/setting_keys.h"
#include "sync_test_util.h"

namespace sync_import_test {

using namespace store_test;
namespace key = store::setting_key;
using Texts = std::vector<std::string>;

class SyncImport : public SyncLibrary {
protected:
    std::string id(std::int64_t value) { return std::to_string(value); }
    // Takes the store as an argument because the round trip reads page ids from two libraries, and
    // ids from one need not fit the other.
    std::int64_t page_id(store::Store& s, std::int64_t book, std::size_t index) {
        return s.pages(book).value().at(index).id;
    }
};

// --- Validation -----------------------------------------------------------

TEST_F(SyncImport, InvalidSnapshotsAreRefusedInOrderAndWriteNothing) {
    // Each row breaks its own member and every member checked after it (its
    // own break applied last), so the message shows the order of the checks.
    using Break = void (*)(store::SyncBook&, std::filesystem::path&);
    // The breaks are plain function pointers, which works because the lambdas capture nothing.
    struct Case {
        const char* message;
        Break apply;
    };
    // The order of the rows is the order of the checks being tested, so a new check belongs at the
    // place where the store makes it.
    const Case cases[] = {
        {"unsupported source format", [](store::SyncBook& b, std::filesystem::path&) { b.format = "PDF"; }},
        {"book has no pages", [](store::SyncBook& b, std::filesystem::path&) { b.pages.clear(); }},
        {"book pages are incomplete or out of order",
         [](store::SyncBook& b, std::filesystem::path&) { b.pages = {{1, "a"}, {2, "b"}, {4, "d"}}; }},
        {"invalid section range",
         [](store::SyncBook& b, std::filesystem::path&) { b.sections.push_back({"chapter", "Late", 3, 4}); }},
        {"invalid script page or mode",
         [](store::SyncBook& b, std::filesystem::path&) { b.scripts.push_back({{}, 0, {}, 1, "", "x", {"x"}, ""}); }},
        {"invalid reading position",
         [](store::SyncBook& b, std::filesystem::path&) { b.position = store::SyncPosition{1, -1, ""}; }},
        {"invalid history range",
         [](store::SyncBook& b, std::filesystem::path&) { b.history.push_back({"", "", 2, 1, "", ""}); }},
        {"invalid narrated page", [](store::SyncBook& b, std::filesystem::path&) { b.narrated_pages.push_back(0); }},
        {"source path is not valid UTF-8",
         [](store::SyncBook&, std::filesystem::path& p) { p = std::string("/tmp/source-\xff.pdf"); }},
    };

    import("local", {"kept"});
    // A local book is imported first, so the comparison also covers existing rows and not just
    // empty tables.
    const auto before = dump_tables(db_path());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        store::SyncBook snapshot = small_snapshot();
        std::filesystem::path path = source("down.pdf", "bytes");
        // Runs from the last case down to i. With nine cases and i = 7, j takes 8 and then 7. The
        // order matters: for i = 1 the pages are first set to 1, 2, 4 and then cleared, while the
        // other way round they would be filled again and the wrong message would come.
        for (std::size_t j = std::size(cases); j-- > i;) cases[j].apply(snapshot, path);
        auto merged = store().import_sync_pages(snapshot, path);
        ASSERT_FALSE(merged) << cases[i].message;
        EXPECT_EQ(merged.error().message(), cases[i].message);
        EXPECT_EQ(dump_tables(db_path()), before) << cases[i].message;
    }
}

// The snapshot from small_snapshot has three pages, so 4 is the first ordinal past the end and 0
// the last one before the start. Each case breaks a single member of an otherwise valid snapshot.
TEST_F(SyncImport, RangeChecksAtTheirEdges) {
    using Edit = void (*)(store::SyncBook&);
    // Several cases share one message, so the name is what tells them apart in a failure.
    struct Case {
        const char* name;
        Edit apply;
        const char* message;
    };
    // Some edits reach straight into scripts[0], history[0] and the position, so small_snapshot
    // must keep supplying all three.
    const Case cases[] = {
        {"pages 2 1 3", [](store::SyncBook& b) { std::swap(b.pages[0], b.pages[1]); },
         "book pages are incomplete or out of order"},
        {"section from page 0", [](store::SyncBook& b) { b.sections = {{"lesson", "x", 0, 1}}; },
         "invalid section range"},
        {"section 3 to 2", [](store::SyncBook& b) { b.sections = {{"lesson", "x", 3, 2}}; }, "invalid section range"},
        {"section to n + 1", [](store::SyncBook& b) { b.sections = {{"lesson", "x", 1, 4}}; },
         "invalid section range"},
        {"script on page 0", [](store::SyncBook& b) { b.scripts[0].page_ordinal = 0; }, "invalid script page or mode"},
        {"script past the end", [](store::SyncBook& b) { b.scripts[0].page_ordinal = 4; },
         "invalid script page or mode"},
        {"position past the end", [](store::SyncBook& b) { b.position->page = 4; }, "invalid reading position"},
        {"position on page 0", [](store::SyncBook& b) { b.position->page = 0; }, "invalid reading position"},
        {"history to n + 1", [](store::SyncBook& b) { b.history[0].end_page = 4; }, "invalid history range"},
        {"narrated n + 1", [](store::SyncBook& b) { b.narrated_pages = {4}; }, "invalid narrated page"},
    };
    const auto before = dump_tables(db_path());
    for (const Case& c : cases) {
        store::SyncBook snapshot = small_snapshot();
        c.apply(snapshot);
        auto merged = store().import_sync_pages(snapshot, source("down.pdf", "bytes"));
        ASSERT_FALSE(merged) << c.name;
        EXPECT_EQ(merged.error().message(), c.message) << c.name;
        EXPECT_EQ(dump_tables(db_path()), before) << c.name;
    }
    // The accepted side of the same limits: the last page is valid for a section, the position,
    // history and narration, a range may start and end on one page, and sentence index 0 is
    // allowed.
    store::SyncBook edges = small_snapshot();
    edges.sections = {{"lesson", "x", 3, 3}};
    edges.position = store::SyncPosition{3, 0, ""};
    edges.history = {{"", "", 3, 3, "", ""}};
    edges.narrated_pages = {3};
    auto accepted = store().import_sync_pages(edges, source("down.pdf", "bytes"));
    EXPECT_TRUE(accepted) << accepted.error().display();
}

// Three attempts share one snapshot: no file, a fingerprint in the wrong letter case, and an exact
// match. Only the last may write.
TEST_F(SyncImport, DownloadedSourceMustHashToTheFingerprintExactly) {
    const std::string bytes = "the downloaded book";
    const std::string path = source("down.pdf", bytes);
    store::SyncBook snapshot = small_snapshot();
    const auto before = dump_tables(db_path());

    // An unreadable file is reported as a read failure with its cause, not as a mismatch.
    auto missing = store().import_sync_book(snapshot, dir_.path() / "absent.pdf");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "reading downloaded source");
    EXPECT_NE(missing.error().cause(), nullptr);

    // These are the right digits in upper case. The comparison is exact, so a fingerprint has to
    // be given in the lower case that sha256_hex produces.
    snapshot.source_sha256 = common::to_upper(common::sha256_hex(bytes));
    auto upper = store().import_sync_book(snapshot, path);
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().message(), "downloaded source does not match the book");
    // Taken after both refusals, so it covers the missing file as well as the mismatch.
    EXPECT_EQ(dump_tables(db_path()), before);

    snapshot.source_sha256 = common::sha256_hex(bytes);
    auto merged = store().import_sync_book(snapshot, path);
    ASSERT_TRUE(merged) << merged.error().display();
    // The fingerprint finds the merged book, which is what lets a later merge of the same source
    // meet this row instead of adding another.
    EXPECT_EQ(store().book_id_by_source_hash(snapshot.source_sha256).value(), *merged);
    EXPECT_EQ(store().book(*merged).value()->source_path, path);
}

// --- Round trip -----------------------------------------------------------

TEST_F(SyncImport, ExportMergeExportGivesTheSameSnapshotAndASecondMergeChangesNothing) {
    // The same bytes are written again later as the download, since import_sync_book accepts no
    // file with another hash.
    const std::string bytes = "a rich book";
    std::int64_t book = import(bytes, {kEnglish, kEnglish, kEnglish},
                               {{"lesson", "First", 1, 2}, {"chapter", "Rest", 3, 3}}, "Rivers");
    ASSERT_TRUE(store().set_category(book, "Geography"));
    ASSERT_TRUE(store().set_mode(book, "deep"));
    ASSERT_TRUE(store().save_overview(book, "All about rivers."));
    ASSERT_TRUE(store().set_setting(key::full_document_overview_v3(book), "1"));
    std::int64_t p1 = page_id(store(), book, 0), p2 = page_id(store(), book, 1);
    ASSERT_TRUE(store().save_script(p1, "deep", "Rivers carve. Valleys form.", {"Rivers carve.", "Valleys form."}));
    ASSERT_TRUE(store().set_setting(key::teaching_source_end(p1, "deep"), "2"));
    ASSERT_TRUE(store().save_script(p1, "exam", "Exam without sentences.", {}));
    ASSERT_TRUE(store().save_script(p2, "deep@hi", "Hindi script.", {"Hindi script."}));
    ASSERT_TRUE(store().save_script(p2, "brief_page_v3", "Brief.", {"Brief."}));
    // A script with no recorded revision or time. It exports as revision 0 with the 1970 time, and
    // the other library has to give back the same values.
    RawDb(db_path()).exec("INSERT INTO script(page_id,mode,text) VALUES (" + id(p2) + ",'story_retelling_v2','Old.')");
    ASSERT_TRUE(store().save_position(book, 2, 1));
    ASSERT_TRUE(store().mark_pages_narrated(book, 1, 2));
    ASSERT_TRUE(store().save_study_log(book, 1, 2, "Rivers flow."));
    // The fraction is dropped by the first export, so the other library receives the time already
    // normalised and its own export can equal the first.
    RawDb(db_path()).exec("INSERT INTO study_log(book_id,category,start_page,end_page,summary,completed_at) VALUES (" +
                          id(book) + ",'Geography',3,3,'Deltas.','2024-05-01 10:20:30.500')");

    auto first = store().export_sync_book(book);
    ASSERT_TRUE(first) << first.error().display();
    // Guards the comparison below: if a script were dropped in the first export, both snapshots
    // could still be equal without it.
    ASSERT_EQ(first->scripts.size(), 5u);

    // A separate library with no copy of the book, so what the second export returns must have
    // come through the snapshot.
    store::Store other = open_other();
    const fs::path other_db = dir_.path() / "other" / "study.sqlite3";
    const std::string copy = source("downloaded.pdf", bytes);
    auto merged = other.import_sync_book(*first, copy);
    ASSERT_TRUE(merged) << merged.error().display();
    auto again = other.export_sync_book(*merged);
    ASSERT_TRUE(again) << again.error().display();
    // Compares whole snapshots, so a member that the import loses or rewrites makes this fail.
    EXPECT_EQ(*again, *first);

    // The markers of the styles that have them came along.
    std::int64_t q1 = page_id(other, *merged, 0), q2 = page_id(other, *merged, 1);
    EXPECT_EQ(other.setting(key::study_content_prompt_v3(q1, "exam")).value(), "1");
    EXPECT_EQ(other.setting(key::brief_content_prompt_v5(q2)).value(), "1");
    // deep has no such marker, so the import must not make one up for it.
    EXPECT_EQ(other.setting(key::study_content_prompt_v3(q1, "deep")).value(), std::nullopt);

    // Merging the same snapshot again has to find the same book and leave the dumped tables equal,
    // so a repeated sync adds no rows and moves no times.
    const auto after_first = dump_tables(other_db);
    auto twice = other.import_sync_book(*first, copy);
    ASSERT_TRUE(twice) << twice.error().display();
    EXPECT_EQ(*twice, *merged);
    EXPECT_EQ(dump_tables(other_db), after_first);
}

// --- Merge rules ----------------------------------------------------------

TEST_F(SyncImport, LocalTextsPreferencesAndMetadataWin) {
    const std::string bytes = "shared source";
    // The blank second page is there to be filled. Non-blank local text wins page by page,
    // whatever the snapshot holds.
    std::int64_t book = import(bytes, {"Local page one.", "   ", "Local page three."}, {}, "Local title");
    ASSERT_TRUE(store().set_category(book, "Local shelf"));
    ASSERT_TRUE(store().set_book_language(book, "hi"));
    ASSERT_TRUE(store().set_setting(key::book_source_language(book), "hin"));
    const std::string path = store().book(book).value()->source_path;

    store::SyncBook snapshot = small_snapshot();
    snapshot.source_sha256 = common::sha256_hex(bytes);
    // Covers the four combinations: both have text, local is blank, the snapshot is blank, and a
    // page the local book lacks. The result is local, cloud, local, cloud.
    snapshot.pages = {{1, "Cloud one."}, {2, "Cloud two."}, {3, "  "}, {4, "Cloud four."}};
    // "Deleted book" and "Uncategorized" are not blank, yet they count as no title and no category
    // and leave the local values alone.
    snapshot.title = "Deleted book";
    snapshot.category = "Uncategorized";
    snapshot.output_language = "en";
    snapshot.source_language = "eng";
    snapshot.mode = "   ";
    snapshot.overview = "Cloud overview.";
    // An overview that is not marked as cached is not taken, even though the local book has none.
    snapshot.overview_cached = false;
    snapshot.sections.clear();
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("elsewhere.pdf", bytes)));

    auto record = store().book(book).value().value();
    EXPECT_EQ(record.title, "Local title");
    EXPECT_EQ(record.category, "Local shelf");
    EXPECT_EQ(record.mode, std::nullopt);  // a blank style is no style
    EXPECT_EQ(record.overview, std::nullopt);
    EXPECT_EQ(record.source_path, path);  // the local file still exists
    Texts texts;
    const auto pages = store().pages(book).value();
    for (const auto& p : pages) texts.push_back(p.text);
    EXPECT_EQ(texts, (Texts{"Local page one.", "Cloud two.", "Local page three.", "Cloud four."}));
    // Languages follow another rule than title and category: a local choice stays even against a
    // real value in the snapshot.
    EXPECT_EQ(store().language_preference(book).value(), "hi");
    EXPECT_EQ(store().setting(key::book_source_language(book)).value(), "hin");

    // Blank texts never replace; real ones do, and a cached overview fills a
    // missing one but never replaces it.
    snapshot.title = " \t";
    snapshot.category = "";
    ASSERT_TRUE(store().import_sync_pages(snapshot, path));
    EXPECT_EQ(store().book(book).value()->title, "Local title");
    EXPECT_EQ(store().book(book).value()->category, "Local shelf");
    // Despite the test's name, a real title, category or mode from the snapshot does replace the
    // local one. What the local side wins against is blanks and placeholders.
    snapshot.title = "Cloud title";
    snapshot.category = "Cloud shelf";
    snapshot.mode = "exam@hi";
    snapshot.overview_cached = true;
    ASSERT_TRUE(store().import_sync_pages(snapshot, path));
    record = store().book(book).value().value();
    EXPECT_EQ(record.title, "Cloud title");
    EXPECT_EQ(record.category, "Cloud shelf");
    EXPECT_EQ(record.mode, "exam@hi");  // written as given
    EXPECT_EQ(record.overview, "Cloud overview.");
    EXPECT_EQ(store().setting(key::full_document_overview_v3(book)).value(), "1");
    // The snapshot is still marked as cached, so it is the overview already stored that blocks
    // this one.
    snapshot.overview = "Another overview.";
    ASSERT_TRUE(store().import_sync_pages(snapshot, path));
    EXPECT_EQ(store().book(book).value()->overview, "Cloud overview.");

    // A local source file that is gone is replaced by the downloaded one.
    fs::remove(path);
    const std::string fresh = source("fresh.pdf", bytes);
    ASSERT_TRUE(store().import_sync_pages(snapshot, fresh));
    EXPECT_EQ(store().book(book).value()->source_path, fresh);
}

// Forward is meant in time, not in pages: the later position accepted below moves the reader back
// from page 3 to page 1.
TEST_F(SyncImport, PositionMovesOnlyForwardAndHistoryIsAddedOnce) {
    const std::string bytes = "positions";
    std::int64_t book = import(bytes, {"one", "two", "three"});
    ASSERT_TRUE(store().set_category(book, "Geography"));
    ASSERT_TRUE(store().save_position(book, 3, 7));
    ASSERT_TRUE(store().save_study_log(book, 1, 2, "Rivers flow."));
    RawDb db(db_path());
    const std::string local_time = db.value("SELECT completed_at FROM study_log");
    ASSERT_EQ(local_time.size(), 19u) << local_time;  // the library's own "YYYY-MM-DD HH:MM:SS"

    store::SyncBook snapshot = small_snapshot();
    snapshot.source_sha256 = common::sha256_hex(bytes);
    std::string cloud_time = local_time;
    // Index 10 is the space between date and time, as in "2024-05-01 10:20:30". With the Z
    // appended, this is the same second in the other notation, and the length check above keeps
    // the index valid.
    cloud_time[10] = 'T';
    // The first entry equals the local one once the notation is levelled and is not added. The
    // second differs in its time alone and the third in pages and summary, so both are added: 1 +
    // 2 = 3 rows.
    snapshot.history = {{"", "Geography", 1, 2, "Rivers flow.", cloud_time + "Z"},
                        {"", "Geography", 1, 2, "Rivers flow.", "2001-01-01T00:00:00Z"},
                        {"", "Geography", 2, 3, "Deltas.", cloud_time + "Z"}};
    snapshot.position = store::SyncPosition{1, 2, "2001-01-01 00:00:00"};
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(store().position(book).value(), (store::SavedPosition{3, 7}));
    EXPECT_EQ(db.value("SELECT count(*) FROM study_log"), "3");

    // The history goes in a second time along with the new position, and the count must stay at 3.
    snapshot.position = store::SyncPosition{1, 2, "2999-01-01T00:00:00Z"};
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(store().position(book).value(), (store::SavedPosition{1, 2}));
    // The time is stored as it was given, with T and Z, so later comparisons have to cope with
    // both notations in the column.
    EXPECT_EQ(db.value("SELECT updated_at FROM position"), "2999-01-01T00:00:00Z");
    EXPECT_EQ(db.value("SELECT count(*) FROM study_log"), "3");

    // Equal or unreadable times keep the local position.
    for (const char* time : {"2999-01-01 00:00:00", "not a time"}) {
        // The first time is the same instant as the stored one in the other notation. A tie keeps
        // the local position, and so does text that can't be read as a time.
        snapshot.position = store::SyncPosition{2, 0, time};
        ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
        EXPECT_EQ(store().position(book).value(), (store::SavedPosition{1, 2})) << time;
    }
}

// Richer means having more sections of kind "lesson", not more sections in total. A richer set
// replaces the old one whole; the two are never mixed.
TEST_F(SyncImport, SectionsAreReplacedOnlyByARicherSet) {
    const std::string bytes = "sections";
    std::int64_t book = import(bytes, {"one", "two", "three"}, {{"lesson", "Local", 1, 3}});
    store::SyncBook snapshot = small_snapshot();
    snapshot.source_sha256 = common::sha256_hex(bytes);
    auto titles = [&] {
        Texts out;
        const auto sections = store().sections(book).value();
        for (const auto& s : sections) out.push_back(s.kind + ":" + s.title);
        return out;
    };

    // Three sections against one, but just one has the exact kind "lesson": a chapter doesn't
    // count, nor does "Lesson" with a capital. One against one keeps the local set.
    snapshot.sections = {{"lesson", "Cloud", 1, 2}, {"chapter", "More", 3, 3}, {"Lesson", "Case", 3, 3}};
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(titles(), (Texts{"lesson:Local"}));  // one lesson is not more than one

    snapshot.sections = {{"lesson", "A", 1, 1}, {"lesson", "B", 2, 3}};
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(titles(), (Texts{"lesson:A", "lesson:B"}));
    // Numbering starts at 0 again, and the two rows show that the old section is gone and not
    // merely pushed behind.
    EXPECT_EQ(RawDb(db_path()).rows("SELECT ordinal FROM book_section ORDER BY ordinal"), (Texts{"0", "1"}));

    // An empty set in the snapshot means nothing to offer, not a request to delete.
    snapshot.sections.clear();
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(titles(), (Texts{"lesson:A", "lesson:B"}));

    // A book without sections takes any.
    RawDb(db_path()).exec("DELETE FROM book_section");
    // There is no lesson here at all, so the lesson count can't be what lets it in; an empty local
    // set is enough.
    snapshot.sections = {{"chapter", "Only", 1, 3}};
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(titles(), (Texts{"chapter:Only"}));
}

TEST_F(SyncImport, ScriptsMoveOnlyForwardInTime) {
    const std::string bytes = "scripts";
    std::int64_t book = import(bytes, {kEnglish, kEnglish, kEnglish});
    std::int64_t p1 = page_id(store(), book, 0);
    ASSERT_TRUE(store().save_script(p1, "exam", "Local exam.", {"Local", "exam."}));
    // Gives the local script a cached recording, to see whether it outlives the text it was made
    // from.
    ASSERT_TRUE(store().save_audio_path(p1, "exam", 0, "voice", "/cache/0.wav"));
    RawDb db(db_path());
    // Gathers text with time, sentences in order and the number of recordings, so one comparison
    // shows whether a script was left alone or replaced in all three. The inner ORDER BY is what
    // feeds the sentences to group_concat in sequence.
    auto state = [&] {
        return Texts{db.value("SELECT text||'|'||updated_at FROM script WHERE page_id=" + id(p1)),
                     db.value("SELECT group_concat(text,'+') FROM (SELECT text FROM script_sentence WHERE page_id=" +
                              id(p1) + " ORDER BY sentence_index)"),
                     db.value("SELECT count(*) FROM audio_cache WHERE page_id=" + id(p1))};
    };
    const Texts local = state();

    store::SyncBook snapshot = small_snapshot();
    snapshot.source_sha256 = common::sha256_hex(bytes);
    snapshot.scripts = {{"en", 10, 3, 1, "exam", "Cloud exam.", {"Cloud exam."}, "2001-01-01 00:00:00"}};
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(state(), local);
    // A script that loses on time must not leave its settings behind either, or the local text
    // would be paired with the snapshot's source end.
    EXPECT_EQ(store().setting(key::teaching_source_end(p1, "exam")).value(), std::nullopt);

    snapshot.scripts[0].updated_at = "2999-01-01 00:00:00.000";
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    // The winning script brings its own sentences, and the recording is dropped because it
    // belonged to the old text. The fraction in the time is kept as given.
    EXPECT_EQ(state(), (Texts{"Cloud exam.|2999-01-01 00:00:00.000", "Cloud exam.", "0"}));
    EXPECT_EQ(store().setting(key::teaching_revision(p1, "exam")).value(), "10");
    EXPECT_EQ(store().setting(key::teaching_source_end(p1, "exam")).value(), "3");
    EXPECT_EQ(store().setting(key::study_content_prompt_v3(p1, "exam")).value(), "1");
    EXPECT_EQ(store().sentences(p1, "exam").value(), (Texts{"Cloud exam."}));

    // A script without a time counts as the oldest.
    snapshot.scripts[0].updated_at = "";
    // Page 2 has no exam script yet, so even the oldest possible time is enough to be added.
    snapshot.scripts[0].page_ordinal = 2;
    ASSERT_TRUE(store().import_sync_pages(snapshot, source("down.pdf", bytes)));
    EXPECT_EQ(db.value("SELECT updated_at FROM script WHERE page_id=" + id(page_id(store(), book, 1))),
              "1970-01-01 00:00:00");
}

// A script that fails these checks is left out while the rest of the snapshot is merged, unlike an
// invalid page or mode, which refuses it all.
TEST_F(SyncImport, RefusedAndStaleScriptsAreSkippedWithoutError) {
    store::SyncBook snapshot = small_snapshot();
    // The needed revision depends on the mode: exam fails with 9, while the tutor passes with 8
    // and fails with 0, and the story passes with 0. The plain script has revision 10 and is
    // dropped for its refusal text alone. That leaves one script on page 2 and one on page 3.
    snapshot.scripts = {
        {{}, 9, {}, 1, "exam", "Stale exam.", {"Stale exam."}, "2024-01-01 00:00:00"},
        {{}, 10, {}, 1, "plain", "There is no readable text here.", {"No."}, "2024-01-01 00:00:00"},
        {{}, 0, {}, 2, "story_retelling_v2", "A story.", {"A story."}, "2024-01-01 00:00:00"},
        {{}, 0, {}, 3, "live_tutor_v1", "Old tutor.", {"Old tutor."}, "2024-01-01 00:00:00"},
        {{}, 8, {}, 3, "live_tutor_v1@hi", "Tutor.", {"Tutor."}, "2024-01-01 00:00:00"},
    };
    auto merged = store().import_sync_pages(snapshot, source("down.pdf", "bytes"));
    ASSERT_TRUE(merged) << merged.error().display();
    EXPECT_EQ(RawDb(db_path()).rows("SELECT p.ordinal||':'||s.mode FROM script s JOIN page p ON p.id=s.page_id "
                                    "ORDER BY p.ordinal,s.mode"),
              (Texts{"2:story_retelling_v2", "3:live_tutor_v1@hi"}));
    std::int64_t p2 = page_id(store(), *merged, 1);
    // Revision 0 is written as a setting of its own, not left absent.
    EXPECT_EQ(store().setting(key::teaching_revision(p2, "story_retelling_v2")).value(), "0");
    EXPECT_EQ(store().sentences(p2, "story_retelling_v2").value(), (Texts{"A story."}));
}

// --- Script batches ---------------------------------------------------------

// Counts the script rows written in each committed transaction of every
// connection opened while it is installed.
struct CommitLog {
    // One entry per commit, 0 included, so transactions that touch no script stay visible in the
    // sequence.
    std::vector<int> scripts_per_commit;
    int pending = 0;
};
// The hooks get no context pointer and reach the log through this global, so it must point to a
// live log whenever a hooked connection commits, rolls back or changes a row.
CommitLog* g_commit_log = nullptr;

// A commit hook has to return 0 to let the commit go on; any other value turns it into a rollback.
int on_commit(void*) {
    g_commit_log->scripts_per_commit.push_back(g_commit_log->pending);
    g_commit_log->pending = 0;
    return 0;
}
// Rows undone by a rollback must not be counted towards the next commit.
void on_rollback(void*) { g_commit_log->pending = 0; }
// SQLite calls this for each inserted, updated or deleted row, and the kind is ignored, so a
// script written twice counts twice. Tables declared WITHOUT ROWID aren't reported, so the count
// relies on script having a rowid.
void on_update(void*, int, const char*, const char* table, sqlite3_int64) {
    if (std::strcmp(table, "script") == 0) ++g_commit_log->pending;
}
// SQLite runs this on each connection it opens while it is registered. A result other than
// SQLITE_OK would make the open fail.
int install_hooks(sqlite3* db, const char**, const struct sqlite3_api_routines*) {
    sqlite3_commit_hook(db, on_commit, nullptr);
    sqlite3_rollback_hook(db, on_rollback, nullptr);
    sqlite3_update_hook(db, on_update, nullptr);
    return SQLITE_OK;
}

TEST_F(SyncImport, SixtyScriptsAreWrittenInBatchesOfTwentyFive) {
    store::SyncBook snapshot = small_snapshot();
    snapshot.pages.clear();
    snapshot.scripts.clear();
    // One script per page on 60 pages, in a mode that is accepted with revision 0, so none is
    // skipped and the batch sizes can be counted exactly.
    for (std::int64_t n = 1; n <= 60; ++n) {
        snapshot.pages.push_back({n, "Page " + std::to_string(n)});
        snapshot.scripts.push_back({{}, 0, {}, n, "story_retelling_v2", "Story.", {"Story."}, "2024-01-01 00:00:00"});
    }

    CommitLog log;
    // Must be set before the library is opened, since creating the schema already commits and runs
    // the hooks.
    g_commit_log = &log;
    // sqlite3_auto_extension takes a pointer to a function without parameters, although SQLite
    // calls it with the three that install_hooks declares.
    auto entry = reinterpret_cast<void (*)()>(install_hooks);
    ASSERT_EQ(sqlite3_auto_extension(entry), SQLITE_OK);
    store::Store watched = open_other();
    // The registration applies to the whole process, so it is withdrawn once the library is open.
    // Connections opened later, such as RawDb below, stay unhooked, while this one keeps its
    // hooks.
    sqlite3_cancel_auto_extension(entry);
    log = CommitLog{};  // the schema's own commits

    auto merged = watched.import_sync_pages(snapshot, source("down.pdf", "bytes"));
    ASSERT_TRUE(merged) << merged.error().display();
    // The leading 0 shows that the book part commits before a script is written. Then 25 + 25 + 10
    // = 60, with the rest in a last, smaller batch.
    EXPECT_EQ(log.scripts_per_commit, (std::vector<int>{0, 25, 25, 10}));  // the book part, then the batches
    // The hooks stay on the open connection, so nothing may be written through watched after this.
    g_commit_log = nullptr;
    EXPECT_EQ(RawDb(dir_.path() / "other" / "study.sqlite3").value("SELECT count(*) FROM script"), "60");
}

// A merge that fails midway is not undone as a whole: what was committed before the failing batch
// stays, and the caller still gets an error.
TEST_F(SyncImport, AFailingBatchKeepsTheBookPartAndEarlierBatches) {
    store::SyncBook snapshot = small_snapshot();
    snapshot.scripts.clear();
    // All 30 scripts are on page 1, so the mode is what keeps them apart. Starting at 100 keeps
    // the numbers three digits long, so sorting by name gives the same order as the loop.
    for (int n = 0; n < 30; ++n)
        snapshot.scripts.push_back({{}, 0, {}, 1, "story_" + std::to_string(100 + n), "Story.", {"Story."},
                                    "2024-01-01 00:00:00"});
    // story_127 is the 28th script and falls into the second batch, which holds the 26th to the
    // 30th. The trigger is stored in the database file, so it also acts on the store's own
    // connection.
    RawDb(db_path()).exec("CREATE TRIGGER refuse_late BEFORE INSERT ON script WHEN NEW.mode='story_127' "
                          "BEGIN SELECT RAISE(ABORT,'forced failure'); END");
    auto merged = store().import_sync_pages(snapshot, source("down.pdf", "bytes"));
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(), "forced failure");
    RawDb db(db_path());
    EXPECT_EQ(db.value("SELECT count(*) FROM page"), "3");
    // The 26th and 27th scripts were inserted before the failure but share its transaction, so
    // they are rolled back and the first 25 remain.
    EXPECT_EQ(db.value("SELECT count(*) FROM script"), "25");
    // One sentence for each script kept, so scripts and sentences are committed or undone
    // together.
    EXPECT_EQ(db.value("SELECT count(*) FROM script_sentence"), "25");
}

}  // namespace sync_import_test
