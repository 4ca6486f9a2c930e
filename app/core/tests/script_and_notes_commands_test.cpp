// The cached teaching script, study notes and narrated page commands through
// the dispatcher, over a real library file in a test study session; the
// study notes against a loopback chat server.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <limits>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "fixtures/golden_file.h"
#include "fixtures/temp_dir.h"
#include "library_session.h"
#include "llmtest/chat_server.h"
#include "store/setting_keys.h"

namespace script_and_notes_commands_test {

namespace fs = std::filesystem;
namespace key = store::setting_key;
using commands::Json;
using namespace std::chrono_literals;

// Runs the commands through the dispatcher against a session whose library is a real file in a
// temporary folder. Tests call start() first, then fill the library directly through store() and
// read it back through commands, so what was stored and what is replied are checked independently.
class TeachingScripts : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the session owned by app_state has the library file in
    // this folder open.
    test_support::TempDir dir{"qd-study-commands"};
    AppState app_state;
    ModelsState models;
    commands::Env env{nullptr, &app_state, &models};
    // Borrowed from the runtime slot, which owns the session. It is null until start() runs and
    // dangles once the slot is reset, so store() and the helpers built on it need a started
    // session.
    LibrarySession* session = nullptr;
    int imports = 0;

    // The plain pointer is taken before ownership moves into the slot. The runtime lock lasts only
    // for that one statement, so commands can take it afterwards.
    LibrarySession& start(std::shared_ptr<llm::Client> tutor = nullptr) {
        auto owned = std::make_unique<LibrarySession>(dir.path() / "study.sqlite3", std::move(tutor));
        session = owned.get();
        app_state.runtime.lock().session() = std::move(owned);
        return *session;
    }
    store::Store& store() { return session->store(); }

    // Imports a book whose pages are numbered from 1 and returns its id, or 0 after a recorded
    // failure. The counter gives each source file its own name and contents, so two imports in one
    // test are different documents although both are titled "Cells".
    std::int64_t import(int page_count) {
        std::vector<std::string> pages;
        for (int i = 1; i <= page_count; ++i) pages.push_back("Text of page " + std::to_string(i) + ".");
        const fs::path source = dir.path() / ("cells-" + std::to_string(++imports) + ".txt");
        std::ofstream(source) << "Cells " << imports;
        auto id = store().import_book("Cells", source.string(), "txt", pages, {});
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }
    // Turns a page number into the row id that scripts and settings are stored under. A page that
    // the book lacks makes at(0) throw, which fails the test.
    std::int64_t page_id(std::int64_t book, std::int64_t ordinal) {
        return store().pages_in_range(book, ordinal, ordinal).value().at(0).id;
    }
    // The stored text is each sentence followed by a space, so "Brief one." and "Brief two." give
    // "Brief one. Brief two. ". A failing ASSERT leaves only this helper, and the calling test
    // goes on.
    void save_script(std::int64_t book, std::int64_t page, const std::string& style,
                     const std::vector<std::string>& sentences) {
        std::string text;
        for (const auto& sentence : sentences) text += sentence + " ";
        auto saved = store().save_script(page_id(book, page), style, text, sentences);
        ASSERT_TRUE(saved) << saved.error().display();
    }
    // The setting that records the last page explained by a script kept on `page`.
    void set_source_end(std::int64_t book, std::int64_t page, const std::string& style, const std::string& value) {
        std::int64_t id = page_id(book, page);
        // The setting is keyed by the page's cache mode and not by the bare style. That mode also
        // depends on the book's language, so a test must set the language before it calls this.
        std::string cache_mode = store().page_cache_mode(id, style).value();
        ASSERT_TRUE(store().set_setting(key::teaching_source_end(id, cache_mode), value));
    }

    // The reply as JSON, or "error: {text}".
    Json call(std::string name, Json args = Json::object()) {
        return test_support::reply_json(env, std::move(name), std::move(args));
    }
    std::string error_of(std::string name, Json args = Json::object()) {
        return test_support::error_text(call(std::move(name), std::move(args)));
    }

    Json page_script(std::int64_t book, std::int64_t first, std::int64_t last, Json mode = nullptr) {
        Json args = {{"bookId", book}, {"startPage", first}, {"endPage", last}};
        // A null mode leaves the argument out altogether instead of sending null, which is how the
        // tests ask for the book's stored style.
        if (!mode.is_null()) args["mode"] = mode;
        return call("page_script", args);
    }
    Json passage(std::int64_t book, std::int64_t page, Json mode = nullptr) {
        Json args = {{"bookId", book}, {"page", page}};
        if (!mode.is_null()) args["mode"] = mode;
        return call("cached_passage_script", args);
    }
};

TEST_F(TeachingScripts, WithoutASession) {
    const std::string start_first = "Start the runtime first.";
    EXPECT_EQ(error_of("page_script", {{"bookId", 1}, {"startPage", 1}, {"endPage", 2}}), start_first);
    EXPECT_EQ(error_of("cached_passage_script", {{"bookId", 1}, {"page", 1}}), start_first);
    EXPECT_EQ(error_of("narrated_pages", {{"bookId", 1}}), start_first);
    EXPECT_EQ(error_of("selected_hotkey"), start_first);
    EXPECT_EQ(error_of("extract_study_notes", {{"bookId", 1}, {"scope", "Ch 1"}, {"material", "x"}}), start_first);
    // The material is judged before the session is looked for.
    EXPECT_EQ(error_of("extract_study_notes", {{"bookId", 1}, {"scope", ""}, {"material", std::string(100000, ' ') + std::string(100000, '\n')}}),
              "There is no studied material or answered question in this selection yet.");
    // One character over the largest accepted size. The 120000 that still pass are tried in the
    // study notes tests below.
    EXPECT_EQ(error_of("extract_study_notes", {{"bookId", 1}, {"scope", ""}, {"material", std::string(120001, 'a')}}),
              "This selection is too large to extract at once. Select one chapter at a time.");
}

TEST_F(TeachingScripts, PageScriptsInTheAskedOrStoredStyle) {
    start();
    std::int64_t book = import(4);
    // Two neighbouring pages are scripted in different styles, so a request for one style has to
    // show the other page as empty.
    save_script(book, 2, "brief_page_v3", {"Brief one.", "Brief two."});
    save_script(book, 3, "story_retelling_v2", {"Once upon a time."});

    // The asked style is normalised; unscripted pages come back empty.
    EXPECT_EQ(page_script(book, 1, 4, " Brief "),
              Json::parse(R"([{"page":1,"mode":"brief_page_v3","sentences":[]},
                              {"page":2,"mode":"brief_page_v3","sentences":["Brief one.","Brief two."]},
                              {"page":3,"mode":"brief_page_v3","sentences":[]},
                              {"page":4,"mode":"brief_page_v3","sentences":[]}])"));
    EXPECT_EQ(page_script(book, 2, 2, ""), Json::parse(R"([{"page":2,"mode":"detailed_page_v1","sentences":[]}])"));
    // Without a style every page is listed with none.
    EXPECT_EQ(page_script(book, 2, 3), Json::parse(R"([{"page":2,"mode":null,"sentences":[]},
                                                       {"page":3,"mode":null,"sentences":[]}])"));
    // The book's stored style is used as stored.
    ASSERT_TRUE(store().set_mode(book, "story_retelling_v2"));
    EXPECT_EQ(page_script(book, 3, 3), Json::parse(R"([{"page":3,"mode":"story_retelling_v2","sentences":["Once upon a time."]}])"));
    ASSERT_TRUE(store().set_mode(book, "Story"));
    // Page 3 does have a story script, but the stored "Story" is not normalised as an asked style
    // is, so it matches nothing.
    EXPECT_EQ(page_script(book, 3, 3), Json::parse(R"([{"page":3,"mode":"Story","sentences":[]}])"));

    // A range that runs backwards, a range wholly below page 1 and an unknown book all give an
    // empty list and not an error.
    EXPECT_EQ(page_script(book, 5, 3, "brief"), Json::array());
    EXPECT_EQ(page_script(book, -5, 0, "brief"), Json::array());
    EXPECT_EQ(page_script(999, 1, 4, "brief"), Json::array());
    EXPECT_EQ(page_script(999, 1, 4), Json::array());

    // Makes the session's library lock fail. It is set last because the calls after it can no
    // longer read the library.
    session->poisoned = true;
    EXPECT_EQ(error_of("page_script", {{"bookId", book}, {"startPage", 1}, {"endPage", 4}}), "Library lock failed");
    EXPECT_EQ(error_of("cached_passage_script", {{"bookId", book}, {"page", 1}, {"mode", "brief"}}), "Library lock failed");
}

TEST_F(TeachingScripts, ABriefScriptCoversThePagesItsSourceEndReaches) {
    start();
    // Page 7 is the only scripted page at first, so a reply for page 10 can come only from looking
    // back.
    std::int64_t book = import(12);
    save_script(book, 7, "brief_page_v3", {"Pages seven on."});
    const Json found = Json::parse(R"({"page":7,"end_page":12,"sentences":["Pages seven on."]})");

    // A source end exactly as stored, and whether page 7's script is then found for page 10.
    struct Case {
        const char* stored;
        bool covers_page_10;
    };
    // The end is inclusive: "10" still covers page 10 and "9" stops one short. "+12" reads as 12,
    // but trailing letters, a leading space or a number too large for 64 bits make the value
    // unusable, and the script then does not reach past its own page.
    for (auto [stored, covers] : {Case{"12", true}, Case{"+12", true}, Case{"10", true}, Case{"9", false},
                                  Case{"12x", false}, Case{" 12", false}, Case{"", false},
                                  Case{"99999999999999999999", false}}) {
        set_source_end(book, 7, "brief_page_v3", stored);
        Json reply = passage(book, 10, "brief_page_v3");
        if (!covers) {
            EXPECT_EQ(reply, nullptr) << stored;
            continue;
        }
        EXPECT_EQ(reply["page"], 7) << stored;
        EXPECT_EQ(reply["end_page"], std::stoll(stored)) << stored;
    }
    // The loop ended on an unusable value, so the reach to page 12 is put back for the checks that
    // follow.
    set_source_end(book, 7, "brief_page_v3", "12");
    EXPECT_EQ(passage(book, 10, "brief"), found);
    // The asked page's own script wins once it has sentences; its end is taken as stored.
    save_script(book, 10, "brief_page_v3", {"Page ten."});
    EXPECT_EQ(passage(book, 10, "brief"), Json::parse(R"({"page":10,"end_page":10,"sentences":["Page ten."]})"));
    // For the asked page's own script the end is not compared with the page: "4" is returned as 4
    // although it lies before page 10. Only an unreadable value falls back to the page itself.
    for (auto [stored, end] : {std::pair{"4", 4}, std::pair{"11", 11}, std::pair{"11a", 10}, std::pair{" 11", 10}}) {
        set_source_end(book, 10, "brief_page_v3", stored);
        EXPECT_EQ(passage(book, 10, "brief")["end_page"], end) << stored;
    }

    set_source_end(book, 10, "brief_page_v3", "11");
    // Pages 7 and 10 both reach page 11, and the nearer one wins.
    EXPECT_EQ(passage(book, 11, "brief")["page"], 10);
    // A script that falls short does not end the search: page 10 reaches only 11, so the lookup
    // goes on back to page 7, which reaches 12.
    EXPECT_EQ(passage(book, 12, "brief")["page"], 7);
    EXPECT_EQ(passage(book, 9, "brief")["page"], 7);

    // Ten pages at most are looked at, and none above the asked one.
    std::int64_t other = import(12);
    save_script(other, 1, "brief_page_v3", {"Page one."});
    set_source_end(other, 1, "brief_page_v3", "12");
    // From page 10 the ten pages looked at are 10 down to 1. From page 11 they are 11 down to 2,
    // so page 1 is missed although its script reaches page 12.
    EXPECT_EQ(passage(other, 10, "brief")["page"], 1);
    EXPECT_EQ(passage(other, 11, "brief"), nullptr);
    EXPECT_EQ(passage(other, 1, "brief"), Json::parse(R"({"page":1,"end_page":12,"sentences":["Page one."]})"));
    // The smallest 64-bit value is included because stepping back from it would overflow.
    for (std::int64_t page : {std::int64_t{0}, std::int64_t{-4}, std::numeric_limits<std::int64_t>::min()})
        EXPECT_EQ(passage(book, page, "brief"), nullptr) << page;
    EXPECT_EQ(passage(999, 10, "brief"), nullptr);
    // Without an asked or stored style nothing is found.
    EXPECT_EQ(passage(book, 10), nullptr);
}

TEST_F(TeachingScripts, OtherStylesOnlyFindTheAskedPage) {
    start();
    std::int64_t book = import(12);
    // Set before any script is saved, so that scripts and source ends are stored under the French
    // cache mode from the start.
    ASSERT_TRUE(store().set_book_language(book, "fr"));
    save_script(book, 7, "deep", {"Deep seven."});
    // The same end would make a brief script cover page 10. For this style it is ignored, both
    // when looking back and, below, in the end_page of the asked page itself.
    set_source_end(book, 7, "deep", "12");
    EXPECT_EQ(passage(book, 10, "deep"), nullptr);
    save_script(book, 10, "deep", {"Deep ten."});
    set_source_end(book, 10, "deep", "12");
    EXPECT_EQ(passage(book, 10, "deep dive"), Json::parse(R"({"page":10,"end_page":10,"sentences":["Deep ten."]})"));
    ASSERT_TRUE(store().set_mode(book, "deep"));
    EXPECT_EQ(passage(book, 10), Json::parse(R"({"page":10,"end_page":10,"sentences":["Deep ten."]})"));

    // A French brief script records its end under the French key.
    save_script(book, 7, "brief_page_v3", {"Sept."});
    set_source_end(book, 7, "brief_page_v3", "12");
    EXPECT_EQ(passage(book, 10, "brief"), Json::parse(R"({"page":7,"end_page":12,"sentences":["Sept."]})"));
}

TEST_F(TeachingScripts, NarratedPagesAndTalkKeys) {
    start();
    std::int64_t book = import(5);
    EXPECT_EQ(call("narrated_pages", {{"bookId", book}}), Json::array());
    // The later pages are marked first, so the ascending reply cannot simply be the order of
    // marking.
    ASSERT_TRUE(store().mark_pages_narrated(book, 4, 5));
    ASSERT_TRUE(store().mark_pages_narrated(book, 2, 2));
    EXPECT_EQ(call("narrated_pages", {{"bookId", book}}), Json::parse("[2,4,5]"));
    EXPECT_EQ(call("narrated_pages", {{"bookId", 999}}), Json::array());
    EXPECT_EQ(call("selected_hotkey").dump(), "[120,0]");
    session->poisoned = true;
    EXPECT_EQ(error_of("narrated_pages", {{"bookId", book}}), "Library lock failed");
}

// Adds a tutor client that talks to a loopback chat server. Replies are queued with push() before
// the command that uses them, and the server's recorded requests show what was sent, or that
// nothing was.
class StudyNotes : public TeachingScripts {
protected:
    llmtest::ChatServer server;
    // Declared after the server because its configuration reads the server's address.
    std::shared_ptr<llm::Client> tutor = std::make_shared<llm::Client>(
        llm::Config{.base_url = server.base_url(), .api_key = "test-key", .model = "test-model", .reasoning_effort = "none"});
    // The client's open connection goes before the server stops.
    void TearDown() override {
        // The client is shared between the session and this fixture, so both references have to be
        // dropped before it closes. The session pointer must not be used after this line.
        app_state.runtime.lock().session().reset();
        tutor.reset();
    }
    Json notes(std::int64_t book, const std::string& scope, const std::string& material) {
        return call("extract_study_notes", {{"bookId", book}, {"scope", scope}, {"material", material}});
    }
};

TEST_F(StudyNotes, OneRequestCarriesTheMaterialAsSent) {
    start(tutor);
    std::int64_t book = import(3);
    ASSERT_TRUE(store().set_book_language(book, "hi"));
    // The reply arrives in two pieces. They are joined and the trailing spaces dropped, as the
    // first expected text shows.
    server.push(llmtest::Reply::pieces({"# Cells\n", "- They divide.  "}));
    // A different second answer proves that repeating the same call asks the tutor again and does
    // not return remembered notes.
    server.push(llmtest::Reply::pieces({"again"}));

    // The white space at both ends is deliberate: the request recorded in the golden file shows
    // whether the material was altered on the way.
    const std::string material = "  [lesson p1] Cells divide.\n[question p2] why?\n[answer p2] To grow.\n ";
    EXPECT_EQ(notes(book, "", material), "# Cells\n- They divide.");
    EXPECT_EQ(notes(book, "", material), "again");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    test_support::expect_golden_file(std::string(QD_SOURCE_DIR) + "/app/core/tests/golden/study_notes_request.json",
                                     requests[0].json().dump(2) + "\n", "the request");
    // Compared byte for byte: nothing from the first answer finds its way into the second request.
    EXPECT_EQ(requests[1].body, requests[0].body);
}

TEST_F(StudyNotes, LimitsBookAndTutorFailures) {
    start(tutor);
    std::int64_t book = import(1);
    std::string letters;
    // Each of these letters takes three bytes in UTF-8, so the accepted material is 360000 bytes
    // long. The limit therefore counts characters, and a single letter more is refused.
    for (int i = 0; i < 120000; ++i) letters += "\u0915";
    server.push(llmtest::Reply::pieces({"notes"}));
    EXPECT_EQ(notes(book, "Ch 1", letters), "notes");
    EXPECT_EQ(error_of("extract_study_notes", {{"bookId", book}, {"scope", "Ch 1"}, {"material", letters + "\u0915"}}),
              "This selection is too large to extract at once. Select one chapter at a time.");
    // An ideographic space, a no-break space and a tab: Unicode white space counts as blank too,
    // not just the ASCII kind.
    EXPECT_EQ(error_of("extract_study_notes", {{"bookId", book}, {"scope", "Ch 1"}, {"material", "\u3000\u00a0\t"}}),
              "There is no studied material or answered question in this selection yet.");
    EXPECT_EQ(error_of("extract_study_notes", {{"bookId", 999}, {"scope", "Ch 1"}, {"material", "x"}}), "Book not found");
    // Only the accepted call reached the tutor. The three refusals, including the one for the
    // unknown book, were made without sending anything.
    EXPECT_EQ(server.requests().size(), 1u);

    // The tutor's own message has to survive into the error shown to the user. Only the prefix and
    // that message are checked, which leaves the wording between them free.
    server.push(llmtest::Reply::status(401, R"({"error":{"message":"bad key"}})"));
    std::string failure = error_of("extract_study_notes", {{"bookId", book}, {"scope", "Ch 1"}, {"material", "x"}});
    EXPECT_TRUE(failure.starts_with("Could not extract notes: ")) << failure;
    EXPECT_NE(failure.find("bad key"), std::string::npos) << failure;

    session->poisoned = true;
    EXPECT_EQ(error_of("extract_study_notes", {{"bookId", book}, {"scope", "Ch 1"}, {"material", "x"}}),
              "Library lock failed");
}

}  // namespace script_and_notes_commands_test
