/*
 * Checks what the store remembers about reading: the saved position, the sentence shown for it,
 * the study log and the narrated pages. A position holds just a page and a sentence index; the
 * sentence text is looked up on reading, in the script for the book's current style and language.
 * Log entries, in contrast, keep the category they were written with. The last test covers a write
 * that meets another connection's lock.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "store_test_util.h"

namespace positions_test {

using store_test::Library;
using store_test::RawDb;

class Positions : public Library {};

TEST_F(Positions, SavedPositionIsOneRowPerBookAndMovesItsTimeForward) {
    std::int64_t book = import("book", {"one", "two", "three"});
    EXPECT_EQ(store().position(book).value(), std::nullopt);

    ASSERT_TRUE(store().save_position(book, 2, 5));
    RawDb db(db_path());
    std::string first_time = db.value("SELECT updated_at FROM position");
    // A stamp such as "2024-05-01 10:30:00.250" has 10 + 1 + 8 + 4 = 23 characters.
    EXPECT_EQ(first_time.size(), 23u) << first_time;  // milliseconds
    // The pause makes the two stamps differ. It is far shorter than a second, so whole-second
    // stamps would usually come out equal.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    ASSERT_TRUE(store().save_position(book, 3, 0));
    EXPECT_EQ(store().position(book).value(), (store::SavedPosition{3, 0}));
    EXPECT_EQ(db.value("SELECT count(*) FROM position"), "1");
    std::string second_time = db.value("SELECT updated_at FROM position");
    // Stamps of the same fixed form sort as text in time order, so comparing the strings is
    // enough.
    EXPECT_GT(second_time, first_time);
    EXPECT_EQ(store().book(book).value()->last_activity, second_time);
}

TEST_F(Positions, ProgressShowsTheSentenceOfTheCurrentStyleAndLanguage) {
    std::int64_t book = import("book", {"first page", "second page"});
    EXPECT_EQ(store().book_progress(book).value(), std::nullopt);
    std::int64_t page2 = store().pages(book).value().at(1).id;

    // No study style yet: the brief style's script answers.
    auto saved = store().save_script(page2, "brief_page_v3", "Light is energy. Plants catch it.",
                                     {"Light is energy.", "Plants catch it."});
    ASSERT_TRUE(saved) << saved.error().display();
    ASSERT_TRUE(store().save_position(book, 2, 1));
    // The sentence index starts at 0, so 1 is the second sentence.
    EXPECT_EQ(store().book_progress(book).value(), (store::ReadingProgress{2, 1, "Plants catch it."}));

    ASSERT_TRUE(store().save_position(book, 2, 7));
    // Index 7 lies past the two sentences. The numbers are returned as saved and just the text is
    // missing.
    EXPECT_EQ(store().book_progress(book).value(), (store::ReadingProgress{2, 7, std::nullopt}));

    // Another language has its own cache: no text until its script exists.
    ASSERT_TRUE(store().save_position(book, 2, 0));
    ASSERT_TRUE(store().set_book_language(book, "hi"));
    EXPECT_EQ(store().book_progress(book).value(), (store::ReadingProgress{2, 0, std::nullopt}));
    // The mode string is the same as for the first script. The store itself files it under the
    // book's current language, so callers pass the plain style.
    ASSERT_TRUE(store().save_script(page2, "brief_page_v3", "Hindi script.", {"Hindi script."}));
    EXPECT_EQ(store().book_progress(book).value(), (store::ReadingProgress{2, 0, "Hindi script."}));

    // So does another study style.
    ASSERT_TRUE(store().set_mode(book, "deep"));
    EXPECT_EQ(store().book_progress(book).value(), (store::ReadingProgress{2, 0, std::nullopt}));

    // A position past the last page keeps its numbers.
    ASSERT_TRUE(store().save_position(book, 9, 3));
    EXPECT_EQ(store().book_progress(book).value(), (store::ReadingProgress{9, 3, std::nullopt}));
}

TEST_F(Positions, WritesForAMissingBookFailOnTheForeignKeyOrChangeNothing) {
    // The foreign key refuses the row. SQLite normally enforces such keys only on connections that
    // switch them on, so this also shows that the store does.
    auto saved = store().save_position(999, 1, 0);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "FOREIGN KEY constraint failed");

    auto marked = store().mark_pages_narrated(999, 1, 2);
    ASSERT_FALSE(marked);
    EXPECT_EQ(marked.error().display(), "FOREIGN KEY constraint failed");

    // These two succeed without writing anything for an unknown book, unlike the two calls above.
    // Callers cannot take success as proof that an entry exists.
    EXPECT_TRUE(store().save_study_log(999, 1, 2, "nothing"));
    EXPECT_TRUE(store().mark_studied(999));
    EXPECT_TRUE(store().recent_study_history(10).value().empty());
}

TEST_F(Positions, StudyLogKeepsTheCategoryOfItsTimeAndMarksTheBookStudied) {
    std::int64_t book = import("book", {"one", "two"});
    ASSERT_TRUE(store().set_category(book, "Physics"));
    ASSERT_TRUE(store().save_study_log(book, 1, 2, "  Forces and motion "));
    // Changing the category afterwards must not touch the entry, which holds a copy from the time
    // it was saved.
    ASSERT_TRUE(store().set_category(book, "Chemistry"));

    auto history = store().study_history(book).value();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].category, "Physics");
    EXPECT_EQ(history[0].start_page, 1);
    EXPECT_EQ(history[0].end_page, 2);
    EXPECT_EQ(history[0].summary, "  Forces and motion ");
    EXPECT_EQ(history[0].completed_at.size(), 19u);  // column default, whole seconds

    RawDb db(db_path());
    // Saving a log entry also sets the book's last studied time; mark_studied is not called here.
    EXPECT_NE(db.value("SELECT last_studied_at FROM book"), "NULL");
}

// Local entries carry "YYYY-MM-DD HH:MM:SS", entries merged from another
// device "YYYY-MM-DDTHH:MM:SSZ"; as text every merged entry of a day would
// sort after every local one.
TEST_F(Positions, HistoryIsOrderedByTimeWhateverTheStampForm) {
    std::int64_t physics = import("physics", {"p"}, {}, "Physics");
    std::int64_t chemistry = import("chemistry", {"c"}, {}, "Chemistry");
    {
        RawDb db(db_path());
        // Written directly, because the stamps must have chosen values in both forms. The rows
        // name books 1 and 2 by number, which the two assertions on the ids below confirm.
        db.exec(
            "INSERT INTO study_log(book_id,category,start_page,end_page,summary,completed_at) VALUES"
            " (1,'c',1,1,'local 10:00','2024-05-01 10:00:00'),"
            " (1,'c',2,2,'merged 09:00','2024-05-01T09:00:00Z'),"
            " (2,'c',3,3,'merged 11:00','2024-05-01T11:00:00Z'),"
            " (2,'c',4,4,'local 10:00 again','2024-05-01 10:00:00'),"
            " (1,'c',5,5,'local with milliseconds','2024-05-01 10:30:00.250')");
    }
    ASSERT_EQ(physics, 1);
    ASSERT_EQ(chemistry, 2);

    auto history = store().study_history(physics).value();
    std::vector<std::string> summaries;
    for (const auto& entry : history) summaries.push_back(entry.summary);
    // Newest first, and without the two entries of book 2. As plain text "merged 09:00" would
    // lead, since "T" sorts after a space.
    EXPECT_EQ(summaries, (std::vector<std::string>{"local with milliseconds", "local 10:00", "merged 09:00"}));

    auto recent = store().recent_study_history(250).value();
    summaries.clear();
    for (const auto& entry : recent) summaries.push_back(entry.summary);
    // Equal times: the later entry first.
    EXPECT_EQ(summaries, (std::vector<std::string>{"merged 11:00", "local with milliseconds", "local 10:00 again",
                                                   "local 10:00", "merged 09:00"}));
    // The stamp is returned in its stored form, with "T" and "Z"; the common form serves the
    // ordering alone.
    EXPECT_EQ(recent[0], (store::RecentStudyRecord{2, "Chemistry", "c", 3, 3, "merged 11:00", "2024-05-01T11:00:00Z"}));

    // A count below 1 is raised to 1, so 0 and -4 return the newest entry instead of nothing or,
    // as a negative LIMIT would in SQLite, everything.
    for (std::int64_t count : {0, -4, 1}) {
        auto one = store().recent_study_history(count).value();
        ASSERT_EQ(one.size(), 1u) << count;
        EXPECT_EQ(one[0].summary, "merged 11:00");
    }
    EXPECT_EQ(store().recent_study_history(2).value().size(), 2u);

    // Deleting the book removes its two log entries with it, which leaves 3 of 5.
    ASSERT_TRUE(store().delete_book(chemistry));
    EXPECT_EQ(store().recent_study_history(250).value().size(), 3u);
}

TEST_F(Positions, NarratedPagesStartAtOneAndKeepTheirFirstTime) {
    std::int64_t book = import("book", {"a", "b", "c", "d"});
    // Page 0 does not exist, so the range 0..3 is cut to 1..3.
    ASSERT_TRUE(store().mark_pages_narrated(book, 0, 3));
    EXPECT_EQ(store().narrated_pages(book).value(), (std::vector<std::int64_t>{1, 2, 3}));

    RawDb db(db_path());
    // An old stamp is planted because a page marked again within the same second would look
    // unchanged either way.
    db.exec("UPDATE narrated_page SET at='2020-01-01 00:00:00' WHERE page=2");
    // The range overlaps pages 2 and 3. Page 4 is added, and the pages already marked keep their
    // first time.
    ASSERT_TRUE(store().mark_pages_narrated(book, 2, 4));
    EXPECT_EQ(store().narrated_pages(book).value(), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_EQ(db.value("SELECT at FROM narrated_page WHERE page=2"), "2020-01-01 00:00:00");

    // A reversed range writes nothing, and -5..0 becomes empty once its start is raised to 1.
    ASSERT_TRUE(store().mark_pages_narrated(book, 9, 8));
    ASSERT_TRUE(store().mark_pages_narrated(book, -5, 0));
    EXPECT_EQ(store().narrated_pages(book).value().size(), 4u);
}

TEST_F(Positions, ASecondWriterWaitsForTheBusyTimeoutThenFails) {
    std::int64_t book = import("book", {"a"});
    RawDb other(db_path());
    // Holds the write lock on another connection until the COMMIT at the end of the test.
    other.exec("BEGIN IMMEDIATE; INSERT INTO setting(key,value) VALUES ('held','1')");

    auto started = std::chrono::steady_clock::now();
    auto saved = store().save_position(book, 1, 0);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().display(), "database is locked");
    // SQLite may report an extended code; its low byte is the primary one.
    EXPECT_EQ(saved.error().code() & 0xff, SQLITE_BUSY);
    // The write must have waited before failing, so this test takes at least 4.5 seconds. The
    // steady clock keeps system time changes out of the measurement.
    EXPECT_GE(waited, std::chrono::milliseconds(4500));

    other.exec("COMMIT");
    // The failed write leaves the store's connection usable: the same call succeeds once the lock
    // is gone.
    EXPECT_TRUE(store().save_position(book, 1, 0));
}

}  // namespace positions_test
