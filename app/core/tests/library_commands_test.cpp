// The library commands through the dispatcher, over a real library file in a
// test study session; the key points against a loopback chat server.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "commands/library/lesson_key_points.h"
#include "common/sha256.h"
#include "fixtures/temp_dir.h"
#include "library_session.h"
#include "llmtest/chat_server.h"
#include "store/setting_keys.h"

namespace library_commands_test {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using commands::Json;
using namespace std::chrono_literals;
using test_support::TempDir;

// Creates the parent folders first, because opening an output stream does not make them. An
// existing file is replaced whole.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // Binary mode keeps the bytes exactly as given. The unnamed stream closes at the end of the
    // statement, so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The number of books in a library file, read without changing it.
int book_count(const fs::path& database) {
    sqlite3* db = nullptr;
    // Stays -1 when opening, preparing or stepping fails, so a missing or broken file cannot pass
    // for a library with 0 books.
    int count = -1;
    // Without SQLITE_OPEN_CREATE a missing file is an error here, not a new empty database.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM book", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        // Also reached when preparing failed; finalizing a null statement does nothing.
        sqlite3_finalize(stmt);
    }
    // SQLite can hand out a connection even when opening fails, so the close sits outside the
    // success branch.
    sqlite3_close(db);
    return count;
}

// Runs SQL on a second connection, for rows the store has no method for.
void exec_sql(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the rows
    // unchanged.
    ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
    // The session has its own connection to the same file, so this one waits up to five seconds
    // for a lock instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
}

// Gives each test its own folder, application state and command environment. No library is opened
// until start(), so a test can run without a session or put a damaged file in place first.
// Commands go through call() and error_of(), while store() reaches the library directly to prepare
// rows and check results.
class LibraryCommands : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the session inside app_state lets go of the database
    // before its folder is removed.
    TempDir dir{"qd-library"};
    fs::path database = dir.path() / "study.sqlite3";
    AppState app_state;
    ModelsState models;
    commands::Env env{nullptr, &app_state, &models};
    // A borrowed pointer; the runtime owns the session. It is null until start(), so store() and
    // import() must not be used before that.
    LibrarySession* session = nullptr;
    int imports = 0;

    // The plain pointer is taken before ownership moves into the runtime's session slot, which is
    // filled under the runtime lock. A tutor is passed just by the tests that need a chat server.
    LibrarySession& start(std::shared_ptr<llm::Client> tutor = nullptr) {
        auto owned = std::make_unique<LibrarySession>(database, std::move(tutor));
        session = owned.get();
        app_state.runtime.lock().session() = std::move(owned);
        return *session;
    }
    store::Store& store() { return session->store(); }

    // Imports a document kept, as the import keeps it, in "downloaded_sources".
    std::int64_t import(const std::string& title, const std::vector<std::string>& pages,
                        const std::string& extension = "pdf") {
        // The counter gives books with the same title different bytes, and so different hashes:
        // "source 1 of Manual" and "source 2 of Manual".
        std::string bytes = "source " + std::to_string(++imports) + " of " + title;
        fs::path copy = dir.path() / "downloaded_sources" / (common::sha256_hex(bytes) + "." + extension);
        write_file(copy, bytes);
        // Any extension but "pdf" is imported as kind "txt", so an "md" source keeps its own file
        // extension while its kind is text.
        auto id = store().import_book(title, copy.string(), extension == "pdf" ? "pdf" : "txt", pages, {});
        // A failed import marks the test as failed and returns 0, so the test runs on to its later
        // checks.
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }
    // Asks for a range of one page. The page must exist, since at(0) throws on an empty result.
    std::int64_t page_id(std::int64_t book, std::int64_t ordinal) {
        return store().pages_in_range(book, ordinal, ordinal).value().at(0).id;
    }

    // The reply as JSON, or "error: {text}".
    Json call(std::string name, Json args = Json::object()) {
        return test_support::reply_json(env, std::move(name), std::move(args));
    }
    std::string error_of(std::string name, Json args = Json::object()) {
        return test_support::error_text(call(std::move(name), std::move(args)));
    }
};

TEST_F(LibraryCommands, WithoutASession) {
    struct Case {
        const char* command;
        Json args;
        std::string answer;
    };
    const std::string start_first = "Start the runtime first.";
    // Most rows expect the refusal for a missing session. The others show what is settled before
    // the session is needed: a title of blanks, the ideographic space included, is refused, and a
    // suggestion that is blank or "uncategorized" in any letter case succeeds with null, having
    // nothing to fill in.
    const Case cases[] = {
        {"recent_books", Json::object(), start_first},
        {"book_sections", {{"bookId", 1}}, start_first},
        {"study_history", {{"bookId", 1}}, start_first},
        {"recent_history", Json::object(), start_first},
        {"book_progress", {{"bookId", 1}}, start_first},
        {"cloud_apply_last_active", {{"bookId", 1}, {"page", 1}, {"sentenceIndex", 0}}, start_first},
        {"source_pages", {{"bookId", 1}, {"startPage", 1}, {"endPage", 2}}, start_first},
        {"teaching_source_range", {{"bookId", 1}, {"page", 1}}, start_first},
        {"set_book_study_mode", {{"bookId", 1}, {"mode", "story"}, {"startPage", 1}}, start_first},
        {"set_book_study_foundation", {{"bookId", 1}, {"fromZero", true}}, start_first},
        {"book_language", {{"bookId", 1}}, start_first},
        {"save_book_metadata", {{"bookId", 1}, {"title", "T"}, {"category", ""}}, start_first},
        {"save_book_metadata", {{"bookId", 1}, {"title", " \u3000 "}, {"category", "x"}}, "Enter a title first."},
        {"fill_missing_book_category", {{"bookId", 1}, {"category", "History"}}, start_first},
        {"fill_missing_book_category", {{"bookId", 1}, {"category", "  UNCATEGORIZED "}}, "(ok null)"},
        {"fill_missing_book_title", {{"bookId", 1}, {"title", "Calculus"}}, start_first},
        {"fill_missing_book_title", {{"bookId", 1}, {"title", "  "}}, "(ok null)"},
        {"delete_book", {{"bookId", 1}}, start_first},
        {"lesson_key_points", {{"bookId", 1}, {"startPage", 1}, {"endPage", 2}}, start_first},
        {"backup_local_library", Json::object(), start_first},
        {"cloud_restore_required", Json::object(), "Library unavailable"},
        {"cloud_restore_completed", Json::object(), "Library unavailable"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.command, c.args), c.answer) << c.command << " " << c.args;
    // Arguments are read before the session is looked at.
    EXPECT_EQ(error_of("source_pages", {{"bookId", 1}, {"startPage", "1"}, {"endPage", 2}}),
              "invalid args `startPage` for command `source_pages`: invalid type: string \"1\", expected i64");
    // No command may create the library file as a side effect.
    EXPECT_FALSE(fs::exists(database));
}

TEST_F(LibraryCommands, APoisonedLibraryLockIsReported) {
    start();
    std::int64_t book = import("Book", {"one"});
    // From here TestLibrary::lock() fails although the store is still open.
    session->poisoned = true;
    // One argument object serves all four commands; those that take no page or book ignore the
    // extra fields.
    for (const char* command : {"recent_books", "book_progress", "teaching_source_range", "book_language"})
        EXPECT_EQ(error_of(command, {{"bookId", book}, {"page", 1}}), "Library lock failed") << command;
    EXPECT_EQ(error_of("save_book_metadata", {{"bookId", book}, {"title", "New"}, {"category", "c"}}),
              "Library lock failed");
    // The lock must work again before the title is read back, which shows that the refused save
    // changed nothing.
    session->poisoned = false;
    EXPECT_EQ(store().book(book).value()->title, "Book");
}

TEST_F(LibraryCommands, TheShelfListsTheNewestActivityAndRecap) {
    start();
    EXPECT_EQ(call("recent_books"), Json::array());

    std::int64_t plain = import("Plain", {"p1", "p2"});
    std::int64_t studied = import("Studied", {"p1"});
    ASSERT_TRUE(store().save_overview(plain, "An overview."));
    // A book with a study log shows its latest recap in the overview field, so this text must not
    // appear on the shelf. The plain book has no log and keeps its own overview.
    ASSERT_TRUE(store().save_overview(studied, "Replaced by the recap."));
    ASSERT_TRUE(store().save_study_log(studied, 1, 1, "first recap"));
    ASSERT_TRUE(store().save_study_log(studied, 1, 1, "newest recap"));
    // Merged from another device: a higher id, but studied long before.
    exec_sql(database, "INSERT INTO study_log(book_id,category,start_page,end_page,summary,completed_at) VALUES(" +
                           std::to_string(studied) + ",'c',1,1,'merged recap','2020-01-01T00:00:00Z')");

    Json shelf = call("recent_books");
    ASSERT_TRUE(shelf.is_array()) << shelf;
    ASSERT_EQ(shelf.size(), 2u);
    EXPECT_EQ(shelf[0]["id"], studied);
    EXPECT_EQ(shelf[0]["overview"], "newest recap");
    EXPECT_FALSE(shelf[0]["last_studied_at"].is_null());
    EXPECT_EQ(shelf[1]["overview"], "An overview.");
    EXPECT_EQ(shelf[1]["page_count"], 2);
    EXPECT_TRUE(shelf[1]["last_studied_at"].is_null());
    EXPECT_TRUE(shelf[1]["mode"].is_null());
    // Pins the exact set of fields, so a renamed, added or dropped one fails the test. Sorting
    // makes the check independent of the order they arrive in.
    std::vector<std::string> keys;
    for (auto it = shelf[1].begin(); it != shelf[1].end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"category", "id", "imported_at", "last_studied_at", "mode", "overview",
                                              "page_count", "source_sha256", "title"}));

    Json history = call("study_history", {{"bookId", studied}});
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0]["summary"], "newest recap");
    // The merged row was inserted last but comes third, because the history is ordered by
    // completion time and not by id.
    EXPECT_EQ(history[2]["summary"], "merged recap");
    // An unknown book gives an empty list, not an error.
    EXPECT_EQ(call("study_history", {{"bookId", 999}}), Json::array());
}

TEST_F(LibraryCommands, RecentHistoryStopsAt250) {
    start();
    std::int64_t book = import("Long", {"p"});
    // Ten more entries than the reply may hold, so the limit of 250 is what shortens the list.
    for (int i = 0; i < 260; ++i) ASSERT_TRUE(store().save_study_log(book, 1, 1, "run " + std::to_string(i)));
    Json history = call("recent_history");
    ASSERT_EQ(history.size(), 250u);
    EXPECT_EQ(history[0]["book_id"], book);
    EXPECT_EQ(history[0]["title"], "Long");
}

// The window offers a book's chapters and lessons without its front matter,
// as narration passes over it. A section is marked when every readable page
// of it is front matter, or when it is a chapter whose title is a
// front-matter title, with the lessons in it: a preface whose credits run
// on to the page where its next part begins is front matter as a whole,
// and never the first thing a chosen chapter narrates.
TEST_F(LibraryCommands, SectionsOfFrontMatterAreMarked) {
    start();
    // The marks are the expected title and front_matter pairs, in the order of the outline.
    struct Book {
        std::vector<std::string> pages;
        std::vector<common::OutlineSection> outline;
        std::vector<std::pair<std::string, bool>> marks;
    };
    // In the first book "Front and start" covers pages 1 to 3 and stays unmarked, because page 3
    // is readable and is not front matter. "Blank" covers just page 4, which holds a single space:
    // with no readable page and an ordinary title it is not marked either.
    const std::vector<Book> books = {
        {{"Preface\nWhy this manual was written.", "Names of the helpers.", "1 Getting started\nHow to begin.", " "},
         {{"chapter", "Preface", 1, 2},
          {"chapter", "Front and start", 1, 3},
          {"chapter", "1 Getting started", 3, 3},
          {"chapter", "Blank", 4, 4}},
         {{"Preface", true}, {"Front and start", false}, {"1 Getting started", false}, {"Blank", false}}},
        // Pages 1 and 2 are the credits; page 3 ends them and begins the
        // preface's last part; a lesson of chapter 1 starts where it ends.
        {{"Preface\nThe manual began as class notes.", "Ada Byron Alan Kay Grace Hopper",
          "Edsger Dijkstra. Citing the manual\nCite it as follows.", "1 Getting started\nHow to begin.",
          "Running it\nType its name."},
         {{"chapter", "Preface", 1, 3},
          {"lesson", "Acknowledgements", 1, 2},
          {"lesson", "Citing the manual", 3, 3},
          {"chapter", "1 Getting started", 3, 5},
          {"lesson", "Running it", 3, 5}},
         {{"Preface", true},
          {"Acknowledgements", true},
          {"Citing the manual", true},
          {"1 Getting started", false},
          {"Running it", false}}},
    };
    for (const Book& b : books) {
        std::int64_t book = import("Manual", b.pages);
        ASSERT_TRUE(store().save_source_outline(book, b.outline));
        std::vector<std::pair<std::string, bool>> marks;
        for (const Json& section : call("book_sections", {{"bookId", book}}))
            marks.emplace_back(section["title"], section["front_matter"]);
        // Comparing whole lists also catches a section that is missing, repeated or out of order.
        EXPECT_EQ(marks, b.marks);
    }
}

TEST_F(LibraryCommands, PagesSectionsAndProgress) {
    start();
    std::int64_t book = import("Book", {"one", "two", "three"});
    ASSERT_TRUE(store().save_source_outline(book, {{"chapter", "Start", 1, 2}, {"lesson", "End", 3, 3}}));

    // The end is cut to the pages that exist: 2 to 9 in a book of three pages gives pages 2 and 3.
    // Comparing the dumped text also pins the number types and rules out extra fields.
    EXPECT_EQ(call("source_pages", {{"bookId", book}, {"startPage", 2}, {"endPage", 9}}).dump(),
              R"([{"page":2,"text":"two"},{"page":3,"text":"three"}])");
    // A reversed range and an unknown book both give an empty list.
    EXPECT_EQ(call("source_pages", {{"bookId", book}, {"startPage", 3}, {"endPage", 2}}), Json::array());
    EXPECT_EQ(call("source_pages", {{"bookId", 999}, {"startPage", 1}, {"endPage", 2}}), Json::array());
    EXPECT_EQ(call("book_sections", {{"bookId", book}}).dump(),
              R"([{"end_page":2,"front_matter":false,"kind":"chapter","start_page":1,"title":"Start"},)"
              R"({"end_page":3,"front_matter":false,"kind":"lesson","start_page":3,"title":"End"}])");

    // A book with no saved position answers null, not a position at page 1.
    EXPECT_EQ(call("book_progress", {{"bookId", book}}), nullptr);
    // Values below the range are raised to the lowest valid ones: page 0 becomes 1 and sentence -3
    // becomes 0. The sentence text is null because page 1 has no script yet.
    EXPECT_EQ(call("cloud_apply_last_active", {{"bookId", book}, {"page", 0}, {"sentenceIndex", -3}}), nullptr);
    EXPECT_EQ(call("book_progress", {{"bookId", book}}).dump(), R"({"page":1,"sentence_index":0,"sentence_text":null})");
    EXPECT_TRUE(store().book(book).value()->last_activity);

    // Sentence indexes start at 0, so index 1 in this script of two sentences is "World.".
    ASSERT_TRUE(store().save_script(page_id(book, 2), "brief_page_v3", "Hello. World.", {"Hello.", "World."}));
    EXPECT_EQ(call("cloud_apply_last_active", {{"bookId", book}, {"page", 2}, {"sentenceIndex", 1}}), nullptr);
    EXPECT_EQ(call("book_progress", {{"bookId", book}})["sentence_text"], "World.");

    // A position must name a book; nothing is marked for one that does not exist.
    std::string refused = store().save_position(999, 1, 0).error().message();
    EXPECT_EQ(error_of("cloud_apply_last_active", {{"bookId", 999}, {"page", 1}, {"sentenceIndex", 0}}), refused);
    EXPECT_EQ(store().position(999).value(), std::nullopt);
}

TEST_F(LibraryCommands, TeachingSourceRange) {
    start();
    std::vector<std::string> pages(20, "text");
    std::int64_t book = import("Book", pages);
    // The setting belongs to one page and one cache mode, so the mode is asked of the store and
    // not assumed.
    const std::string setting = key::teaching_source_end(page_id(book, 5), store().book_cache_mode(book, "brief_page_v3").value());
    auto range_for_page_5 = [&] { return call("teaching_source_range", {{"bookId", book}, {"page", 5}}).dump(); };
    // With nothing stored the range is the page alone.
    EXPECT_EQ(range_for_page_5(), "[5,5]");
    struct Case {
        const char* stored;
        const char* range;
    };
    // A stored end is used when the whole text is an integer, with a leading plus allowed; blanks,
    // decimals and a lone sign make it count as absent. The range is held to ten pages, so 40
    // gives 5 to 14 although the book has 20, and an end before the page gives 5 to 5. The largest
    // 64-bit value is still a number and is cut to 14, while one more overflows and falls back to
    // 5.
    for (auto [stored, range] : {Case{"12", "[5,12]"}, Case{"40", "[5,14]"}, Case{"3", "[5,5]"}, Case{"+8", "[5,8]"},
                                 Case{"-7", "[5,5]"}, Case{" 8", "[5,5]"}, Case{"8 ", "[5,5]"}, Case{"8.0", "[5,5]"},
                                 Case{"", "[5,5]"}, Case{"+", "[5,5]"}, Case{"+-8", "[5,5]"},
                                 Case{"9223372036854775807", "[5,14]"}, Case{"9223372036854775808", "[5,5]"}}) {
        ASSERT_TRUE(store().set_setting(setting, stored));
        EXPECT_EQ(range_for_page_5(), range) << '"' << stored << '"';
    }
    // Neither the page nor the book is checked for existence: page 99 of 20 and a page of an
    // unknown book answer with themselves.
    EXPECT_EQ(call("teaching_source_range", {{"bookId", book}, {"page", 99}}).dump(), "[99,99]");
    EXPECT_EQ(call("teaching_source_range", {{"bookId", 999}, {"page", 3}}).dump(), "[3,3]");
}

TEST_F(LibraryCommands, StudyModeAndLanguage) {
    start();
    // The page holds digits and no words, so there is no source language to report and the
    // automatic output is English.
    std::int64_t book = import("Book", {"12 34"});
    for (auto [given, stored] : {std::pair{"story", "story_retelling_v2"}, std::pair{"casual", "brief_page_v3"}}) {
        // The start page has no effect on the stored mode, and even -40 is accepted.
        for (int start_page : {1, -40}) {
            // Resets the mode before each call, so a value left by the previous round cannot
            // satisfy the check.
            ASSERT_TRUE(store().set_mode(book, "deep"));
            EXPECT_EQ(call("set_book_study_mode", {{"bookId", book}, {"mode", given}, {"startPage", start_page}}), nullptr);
            EXPECT_EQ(store().book(book).value()->mode, stored) << given;
        }
    }
    EXPECT_EQ(error_of("set_book_study_mode", {{"bookId", 999}, {"mode", "deep"}, {"startPage", 1}}), "Book not found");

    EXPECT_EQ(call("book_language", {{"bookId", book}}).dump(), R"({"output":"en","preference":"auto","source":null})");
    ASSERT_TRUE(store().set_book_language(book, "fr"));
    // A chosen language sets the output directly; the source stays null, as the preference says
    // nothing about the book's own text.
    EXPECT_EQ(call("book_language", {{"bookId", book}}).dump(), R"({"output":"fr","preference":"fr","source":null})");
}

TEST_F(LibraryCommands, FromZeroInvalidatesScriptsByTheDecisionTable) {
    start();
    std::int64_t book = import("Book", {"one"});
    std::int64_t page = page_id(book, 1);
    // flag is the stored from-zero choice, and mark is the stored choice the cached scripts were
    // made under.
    struct Case {
        bool from_zero;
        const char* flag;  // null: not stored
        const char* mark;
        bool invalidates;
    };
    // Turning from-zero on keeps the scripts when flag and mark are both "1", and drops them in
    // the other rows. Turning it off drops them when flag is "1", whatever the mark. A flag of
    // "yes" is not "1", so it counts as off and the scripts stay.
    const Case cases[] = {
        {true, nullptr, nullptr, true}, {true, "0", "1", true},     {true, "1", "1", false}, {true, "1", "0", true},
        {true, "1", nullptr, true},     {false, "1", "1", true},    {false, "1", nullptr, true},
        {false, "0", "1", false},       {false, nullptr, nullptr, false}, {false, "yes", "1", false},
    };
    for (const auto& c : cases) {
        std::string context = std::string(c.from_zero ? "true" : "false") + " " + (c.flag ? c.flag : "-") + " " +
                              (c.mark ? c.mark : "-");
        // Saved anew in each round, because an earlier round may have deleted them.
        ASSERT_TRUE(store().save_script(page, "brief_page_v3", "Brief.", {"Brief."}));
        ASSERT_TRUE(store().save_script(page, "story_retelling_v2", "Story.", {"Story."}));
        for (auto [k, v] : {std::pair{key::study_plan_from_zero(book), c.flag},
                            std::pair{key::study_foundation_cache_v1(book), c.mark}}) {
            // A null stands for a setting that is absent, which differs from an empty one, so its
            // row is deleted through SQL.
            if (v) {
                ASSERT_TRUE(store().set_setting(k, v));
            } else {
                exec_sql(database, "DELETE FROM setting WHERE key='" + k + "'");
            }
        }
        EXPECT_EQ(call("set_book_study_foundation", {{"bookId", book}, {"fromZero", c.from_zero}}), nullptr) << context;
        EXPECT_EQ(store().script(page, "brief_page_v3").value().has_value(), !c.invalidates) << context;
        // The story script survives in each case; the choice affects the brief script alone.
        EXPECT_EQ(store().script(page, "story_retelling_v2").value(), "Story.") << context;
        // Both settings end up at the new choice even when no script was dropped, so repeating a
        // call with true finds "1" and "1" and keeps the scripts.
        std::string written = c.from_zero ? "1" : "0";
        EXPECT_EQ(store().setting(key::study_plan_from_zero(book)).value(), written) << context;
        EXPECT_EQ(store().setting(key::study_foundation_cache_v1(book)).value(), written) << context;
    }
}

TEST_F(LibraryCommands, TitlesAndCategories) {
    start();
    std::int64_t chosen = import("Mine", {"p"});
    ASSERT_TRUE(store().rename_book(chosen, "Mine"));
    // With userTitle false the title is a suggestion and gives way to the one set by rename_book.
    // The category in the same call is still saved, trimmed.
    EXPECT_EQ(call("save_book_metadata", {{"bookId", chosen}, {"title", "Suggested"}, {"category", " Physics "}, {"userTitle", false}}),
              nullptr);
    EXPECT_EQ(store().book(chosen).value()->title, "Mine");
    EXPECT_EQ(store().book(chosen).value()->category, "Physics");

    std::int64_t fresh = import("Imported Book", {"p"});
    // Without userTitle the title counts as the user's own: it is trimmed, replaces the imported
    // one, and holds against the later suggestion. A category of blanks is stored as empty.
    EXPECT_EQ(call("save_book_metadata", {{"bookId", fresh}, {"title", "  Chosen "}, {"category", "   "}}), nullptr);
    EXPECT_EQ(store().book(fresh).value()->title, "Chosen");
    EXPECT_EQ(store().book(fresh).value()->category, "");
    EXPECT_EQ(call("save_book_metadata", {{"bookId", fresh}, {"title", "Later"}, {"category", ""}, {"userTitle", false}}),
              nullptr);
    EXPECT_EQ(store().book(fresh).value()->title, "Chosen");

    struct Fill {
        const char* stored;
        const char* after;
    };
    // Only an empty category or "Uncategorized" is filled; "Physics" is left as it is.
    for (auto [stored, after] : {Fill{"Uncategorized", "History"}, Fill{"", "History"}, Fill{"Physics", "Physics"}}) {
        ASSERT_TRUE(store().set_category(fresh, stored));
        EXPECT_EQ(call("fill_missing_book_category", {{"bookId", fresh}, {"category", " History "}}), nullptr);
        EXPECT_EQ(store().book(fresh).value()->category, after) << stored;
    }
    ASSERT_TRUE(store().set_category(fresh, ""));
    // "Uncategorized" as a suggestion is dropped, so an empty category stays empty and does not
    // receive the placeholder word.
    EXPECT_EQ(call("fill_missing_book_category", {{"bookId", fresh}, {"category", " UNCATEGORIZED "}}), nullptr);
    EXPECT_EQ(store().book(fresh).value()->category, "");

    // "Imported Book" and "Untitled" are placeholders and may be replaced. Any other title, such
    // as "My Notes", is kept though the user never confirmed it.
    for (auto [stored, after] : {Fill{"Imported Book", "Calculus"}, Fill{"Untitled", "Calculus"}, Fill{"My Notes", "My Notes"}}) {
        std::int64_t book = import(stored, {"p"});
        EXPECT_EQ(call("fill_missing_book_title", {{"bookId", book}, {"title", "Calculus"}}), nullptr);
        EXPECT_EQ(store().book(book).value()->title, after) << stored;
    }
}

TEST_F(LibraryCommands, DeletingABookRemovesItsFiles) {
    start();
    std::int64_t open = import("Open", {"p"});
    std::int64_t notes = import("Notes", {"p"}, "md");
    // The path is read before the delete, because the row that holds it is gone afterwards.
    fs::path notes_copy = store().book(notes).value()->source_path;
    fs::path figures = dir.path() / "figures" / std::to_string(notes);
    write_file(figures / "page-1.png", "png");
    // The reply tells whether the deleted book was the open one: false for the notes, which leave
    // this value in place, and true for the open book, which clears it.
    session->open_book = open;

    EXPECT_EQ(call("delete_book", {{"bookId", notes}}), false);
    EXPECT_FALSE(fs::exists(notes_copy));
    EXPECT_FALSE(fs::exists(figures));
    EXPECT_EQ(store().book(notes).value(), std::nullopt);

    fs::path open_copy = store().book(open).value()->source_path;
    EXPECT_EQ(call("delete_book", {{"bookId", open}}), true);
    EXPECT_FALSE(fs::exists(open_copy));
    EXPECT_EQ(session->open_book, std::nullopt);

    // A second delete is an error and not a silent success.
    EXPECT_EQ(error_of("delete_book", {{"bookId", open}}),
              "Could not delete this study: study was not found in the library");
    EXPECT_EQ(call("recent_books"), Json::array());
}

TEST_F(LibraryCommands, BackupsRotate) {
    start();
    EXPECT_EQ(call("backup_local_library"), nullptr);
    import("Book", {"p"});
    EXPECT_EQ(call("backup_local_library"), nullptr);
    fs::path backups = dir.path() / "database-backups";
    // The second backup moves the first aside before writing its own: previous holds the empty
    // library and latest the one with a book.
    EXPECT_EQ(book_count(backups / "previous.sqlite3"), 0);
    EXPECT_EQ(book_count(backups / "latest.sqlite3"), 1);

    // A failure carries its causes.
    fs::rename(backups, dir.path() / "aside");
    // A plain file now stands where the backup folder belongs, so the folder cannot be created.
    write_file(backups, "not a folder");
    EXPECT_TRUE(error_of("backup_local_library").starts_with("Could not back up local library: ")) << error_of("backup_local_library");
}

TEST_F(LibraryCommands, TheRestoreMarker) {
    start();
    EXPECT_EQ(call("cloud_restore_required"), false);
    // Completing a restore that was not required is harmless, so a caller need not ask first.
    EXPECT_EQ(call("cloud_restore_completed"), nullptr);
    EXPECT_EQ(call("cloud_restore_required"), false);
}

TEST_F(LibraryCommands, TheRestoreMarkerAfterRecoveryWithoutABackup) {
    // These bytes are not a SQLite database. They must be in place before start(), since recovery
    // runs while the library is opened. With no backup to return to, it leaves an empty library
    // and the marker.
    write_file(database, std::string(8192, 'x'));
    start();
    EXPECT_EQ(call("cloud_restore_required"), true);
    EXPECT_EQ(call("backup_local_library"), nullptr);  // the backup itself does not look at the marker
    EXPECT_EQ(call("cloud_restore_completed"), nullptr);
    EXPECT_EQ(call("cloud_restore_required"), false);
    EXPECT_FALSE(fs::exists(dir.path() / "cloud-restore-required"));
}

// Adds a loopback chat server and a client that talks to it. The replies are queued with push()
// before the command that uses them, and the recorded requests show what was really sent.
class KeyPoints : public LibraryCommands {
protected:
    // Declared before the client, whose configuration needs the server's address.
    llmtest::ChatServer server;
    std::shared_ptr<llm::Client> tutor = std::make_shared<llm::Client>(
        llm::Config{.base_url = server.base_url(), .api_key = "test-key", .model = "test-model", .reasoning_effort = "none"});
    // The client's open connection goes before the server stops.
    void TearDown() override {
        // The session shares ownership of the client, so both references must be dropped.
        // Resetting tutor alone would keep the client alive inside app_state, which belongs to the
        // base class and is destroyed after the server.
        app_state.runtime.lock().session().reset();
        tutor.reset();
    }
    Json key_points(std::int64_t book, std::int64_t first, std::int64_t last) {
        return call("lesson_key_points", {{"bookId", book}, {"startPage", first}, {"endPage", last}});
    }
};

TEST_F(KeyPoints, AskedOnceThenCached) {
    start(tutor);
    std::int64_t book = import("Cells", {"Cells divide.", "[no text]", "Cells grow."});
    // The reply arrives in two pieces split inside the array, with words before and after it. Of
    // the eight strings the empty one is dropped and the rest are trimmed; of the seven left the
    // first six are kept, so "G" is cut.
    server.push(llmtest::Reply::pieces({"Key points: [\"  Cells divide \", \"\", \"B\", \"C\", ", "\"D\", \"E\", \"F\", \"G\"] done"}));

    Json points = key_points(book, 1, 3);
    EXPECT_EQ(points, Json::parse(R"(["Cells divide","B","C","D","E","F"])"));
    EXPECT_EQ(key_points(book, 1, 3), points);
    auto requests = server.requests();
    // One request for two calls shows that the second answer came from the stored setting.
    ASSERT_EQ(requests.size(), 1u);
    Json body = requests[0].json();
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with(
        "Return only a JSON array of 3 to 6 concise key points supported by this lesson. Do not invent facts. "
        "OUTPUT LANGUAGE: English."));
    // Page 2 holds just the "[no text]" marker and is left out, while the other pages keep their
    // real numbers.
    EXPECT_EQ(body["messages"][1]["content"], "[Page 1]\nCells divide.\n\n[Page 3]\nCells grow.");
    EXPECT_EQ(body["max_completion_tokens"], 400);
    // The key includes the page range and the language, so another range or language is asked for
    // separately. What is stored is the finished list, not the raw reply.
    EXPECT_EQ(store().setting(key::lesson_key_points_v1(book, 1, 3, "en")).value(),
              R"(["Cells divide","B","C","D","E","F"])");
}

TEST_F(KeyPoints, UnusableRepliesAndRanges) {
    start(tutor);
    std::int64_t book = import("Cells", {"Cells divide.", " [no text] ", "  "});
    // A range must start at page 1 or later and must not end before it starts. Bad ranges are
    // refused before the tutor is asked.
    for (auto [first, last] : {std::pair{0, 3}, std::pair{5, 4}, std::pair{-1, -1}})
        EXPECT_EQ(error_of("lesson_key_points", {{"bookId", book}, {"startPage", first}, {"endPage", last}}),
                  "Invalid lesson range");
    EXPECT_EQ(key_points(book, 2, 3), Json::array());  // no text: no request

    // None of these yields one array of strings: a number among them, brackets in the wrong order,
    // no brackets, and two arrays side by side. Each gives an empty list and not an error.
    for (const char* reply : {R"(["a", 3])", "] before [", "no array", R"(["a"] ["b"])"}) {
        server.push(llmtest::Reply::pieces({reply}));
        EXPECT_EQ(key_points(book, 1, 1), Json::array()) << reply;
    }
    // Four replies and four requests: an unusable answer is not cached, so the same page is asked
    // about again each time. The range without text added none.
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_EQ(store().setting(key::lesson_key_points_v1(book, 1, 1, "en")).value(), std::nullopt);

    // A tutor failure answers its own message.
    for (int i = 0; i < 2; ++i) server.push(llmtest::Reply::status(401, R"({"error":{"message":"bad key"}})"));
    std::atomic<bool> never{false};
    // The direct call supplies the expected message, so the test does not depend on the client's
    // wording.
    auto direct = tutor->complete({llm::Message::user("x")}, 10, never, 0.2f);
    ASSERT_FALSE(direct);
    EXPECT_EQ(error_of("lesson_key_points", {{"bookId", book}, {"startPage", 1}, {"endPage", 1}}), direct.error().message());
}

// The whole text must be one JSON array, with blanks allowed around it. An empty array gives an
// empty list, while a wrong element, a nested array or trailing text gives no value, so the two
// outcomes stay distinct.
TEST(KeyPointArrays, OnlyArraysOfStrings) {
    EXPECT_EQ(commands::parse_string_array(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(commands::parse_string_array(" [] "), std::vector<std::string>{});
    for (const char* text : {"", "[", R"(["a",["b"]])", R"({"a":"b"})", R"(["a",null])", R"("a")", R"(["a"] x)"})
        EXPECT_EQ(commands::parse_string_array(text), std::nullopt) << text;
}

}  // namespace library_commands_test
