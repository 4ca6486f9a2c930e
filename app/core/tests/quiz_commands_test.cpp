// The quiz and related-book commands through the dispatcher, on a real
// library file and a real tutor client talking to a loopback chat server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "fixtures/temp_dir.h"
#include "llm/client.h"
#include "llmtest/chat_server.h"
#include "runtime/library.h"
#include "session_stand_in.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace quiz_commands_test {

namespace fs = std::filesystem;
using commands::Json;
using namespace std::chrono_literals;

// A study session that has only what these commands use: its library store
// behind a mutex that a test can mark as poisoned, and the tutor client.
class LibrarySession : public SessionStandIn {
public:
    LibrarySession(store::Store library, std::shared_ptr<const llm::Client> tutor)
        : library_(std::move(library)), tutor_(std::move(tutor)) {}

    // A plain bool that lock_library() reads under mutex_, so a test sets it while no command is
    // running on another thread.
    bool poisoned = false;

    // The lock moves into the guard, so the mutex stays held for as long as the caller keeps the
    // guard. On the poisoned path the local lock releases the mutex as the function returns, so
    // later calls get the same error instead of blocking.
    common::Result<LibraryGuard> lock_library() override {
        std::unique_lock lock(mutex_);
        if (poisoned) return common::fail(kLibraryLockFailed);
        return LibraryGuard(std::move(lock), library_);
    }
    std::shared_ptr<const llm::Client> tutor_client() const override { return tutor_; }
    std::filesystem::path database_path() const override { return {}; }
    std::shared_ptr<SharedLibrary> shared_library() override { return nullptr; }
    std::shared_ptr<runtime::narration::Narration> narration() const override { return nullptr; }
    // Fails rather than reporting a deletion that did not happen; RelatedBookRanges deletes its
    // book through the store itself.
    common::Result<bool> delete_book(std::int64_t) override { return common::fail("not used by the quiz commands"); }

    common::Status pause() override { return common::ok(); }
    common::Status resume() override { return common::ok(); }
    void set_volume(float) override {}
    common::Status set_speed(float) override { return common::ok(); }
    common::Status set_voice(const std::string&) override { return common::ok(); }
    common::Status preview_voice() override { return common::ok(); }
    common::Status say_text(const std::string&) override { return common::ok(); }
    common::Status speak_quiz_question(const std::string&, std::uint64_t) override { return common::ok(); }
    void stop_quiz_speech() override {}
    common::Status set_position_announce(std::int64_t, std::int64_t, std::int64_t,
                                         const std::optional<std::string>&) override {
        return common::ok();
    }
    common::Status set_book_language(std::int64_t, const std::string&) override { return common::ok(); }
    common::Status refresh_tutor_token(const std::string&) override { return common::ok(); }
    common::Status choose_chapter_exercise(bool) override { return common::ok(); }
    common::Status toggle_pause() override { return common::ok(); }
    std::string playback_state() const override { return "Idle"; }
    common::Status seek_book_page(std::int64_t) override { return common::ok(); }
    std::string voice() const override { return "af_heart"; }
    common::Status hold_down() override { return common::ok(); }
    common::Status hold_up() override { return common::ok(); }
    void quiz_hold_down() override {}
    void quiz_hold_up() override {}
    void inject_platform_hotkey(bool) override {}

private:
    // Not recursive: a thread that still holds a guard must let it go before it runs a command
    // that locks the library. The tests keep to this by using guards as temporaries that end with
    // their statement.
    std::mutex mutex_;
    store::Store library_;
    std::shared_ptr<const llm::Client> tutor_;
};

// The page number makes each text distinct, so a test can rebuild the exact text of a page and
// look for it in the prompt sent to the tutor.
std::string page_text(std::int64_t n) {
    return "Page " + std::to_string(n) + " explains how the chloroplast turns light into sugar for the plant.";
}

class QuizCommands : public ::testing::Test {
protected:
    // The page counts matter to the tests: ranges and source pages are chosen to fall just inside
    // or just outside 5 pages for Botany and 3 for Algebra. If the library does not open, the
    // fatal assertion keeps the test body from running.
    void SetUp() override {
        auto opened = runtime::open_library(dir_ / "study.sqlite3");
        ASSERT_TRUE(opened) << opened.error().display();
        library_ = std::make_unique<store::Store>(std::move(*opened));
        botany = add_book("Botany", 5);
        algebra = add_book("Algebra", 3);
        history = add_book("History", 2);
    }
    // The session owns the store once start_session() has run, and app_state is destroyed after
    // scratch_. Resetting the session here ends the store before the folder object goes away. A
    // test that started no session still has its store in library_.
    void TearDown() override {
        app_state.runtime.lock().session().reset();
        library_.reset();
    }

    // Works on library_, so it has to run before start_session() moves the store out. Pages are
    // numbered from 1: a count of 3 imports the texts of pages 1, 2 and 3.
    std::int64_t add_book(const std::string& title, int pages) {
        fs::path source = dir_ / (title + ".txt");
        std::ofstream(source) << title;
        std::vector<std::string> texts;
        for (int i = 1; i <= pages; ++i) texts.push_back(page_text(i));
        return library_->import_book(title, source.string(), "txt", texts, {}).value();
    }

    // Moves the library into a running session.
    LibrarySession& start_session() {
        // The client talks to the loopback server of this fixture, so replies must be pushed there
        // before a command asks the tutor.
        auto client = std::make_shared<const llm::Client>(
            llm::Config{server.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});
        // Moving from *library_ leaves an emptied store behind, which the reset drops. A test can
        // therefore call this once, and afterwards reaches the store through the session.
        auto session = std::make_unique<LibrarySession>(std::move(*library_), client);
        library_.reset();
        // Taken before the move below, which leaves session null. The returned reference stays
        // good until TearDown() resets the session in app_state.
        auto* raw = session.get();
        app_state.runtime.lock().session() = std::move(session);
        return *raw;
    }

    // Takes the library lock itself, so the caller must not hold a guard, and the session must not
    // be poisoned because the guard is used without a check. A key that was not stored gives an
    // empty optional.
    std::optional<std::string> setting(LibrarySession& session, const std::string& key) {
        auto library = session.lock_library();
        return library.value()->setting(key).value();
    }

    // The exact text the page receives.
    std::string call(const std::string& name, Json args) { return test_support::page_text(env, name, std::move(args)); }
    // Built through Json so that quotes inside a message are escaped as in the real reply; ok()
    // instead takes finished JSON text, which lets a test fix the exact order of members.
    static std::string err(const std::string& message) { return Json{{"err", message}}.dump(); }
    static std::string ok(const std::string& value) { return R"({"ok":)" + value + "}"; }

    // The default range covers all five Botany pages. Other study texts are left out on purpose
    // and studyGoal is null, so GenerateQuizRepliesInDeclarationOrder can check both the absent
    // and the null case.
    Json quiz_args(Json ranges = Json::parse("[[1,5]]")) const {
        return {{"bookId", botany},        {"ranges", std::move(ranges)},      {"difficulty", "easy"},
                {"questionCount", 1},      {"choiceCount", 2},                 {"questionFormat", "true_false"},
                {"previousQuestions", Json::array()}, {"studyGoal", nullptr}};
    }
    // A complete question record whose correct choice is index 0, "Sugar". The page is the
    // caller's choice because the command looks up that page of Botany as the source for grading.
    Json grading_args(std::int64_t page) const {
        return {{"bookId", botany},
                {"question", {{"question", "Q?"}, {"choices", {"Sugar", "Salt"}}, {"answer", 0},
                              {"explanation", "E"}, {"page", page}}},
                {"answer", "sugar"}};
    }

    AppState app_state;
    ModelsState models;
    // Keeps the addresses of app_state and models, which therefore have to live as long as the
    // environment does.
    commands::Env env{nullptr, &app_state, &models};
    llmtest::ChatServer server;
    std::int64_t botany = 0, algebra = 0, history = 0;

private:
    test_support::TempDir scratch_{"qd-quiz"};
    // Initialised from scratch_, so it must stay declared after it.
    const fs::path dir_ = scratch_.path();
    // Holds the store until start_session() moves it into the session, and is null from then on.
    std::unique_ptr<store::Store> library_;
};

// The tutor's reply lists the members backwards and puts a word before the array. Comparing whole
// strings shows that the page gets the bare array with its members in a fixed order, which
// comparing parsed objects would not show.
TEST_F(QuizCommands, GenerateQuizRepliesInDeclarationOrder) {
    auto& session = start_session();
    // The book language is what turns the two fixed choices and the output language in the prompt
    // to Spanish.
    ASSERT_TRUE(session.lock_library().value()->set_book_language(botany, "es"));
    server.push(llmtest::Reply::pieces(
        {R"(Sure: [{"page":2,"explanation":"Por la luz.","answer":0,"choices":["Verdadero","Falso"],"question":"¿Sí?"}])"}));
    // This range is written as an object with start and end, while quiz_args() defaults to the
    // pair form; the command accepts both.
    EXPECT_EQ(call("generate_quiz", quiz_args(Json::parse(R"([{"start":2,"end":3}])"))),
              ok(R"([{"question":"¿Sí?","choices":["Verdadero","Falso"],"answer":0,"explanation":"Por la luz.","page":2}])"));

    auto sent = server.requests();
    ASSERT_EQ(sent.size(), 1u);
    auto messages = sent[0].json().at("messages");
    std::string system = messages.at(0).at("content");
    std::string user = messages.at(1).at("content");
    EXPECT_NE(system.find(R"(exactly ["Verdadero","Falso"] in that order.)"), std::string::npos);
    EXPECT_NE(system.find("OUTPUT LANGUAGE: Spanish."), std::string::npos);
    // Only the chosen pages; absent and null study texts are empty.
    EXPECT_NE(user.find("\n[Page 2]\n" + page_text(2) + "\n\n[Page 3]\n" + page_text(3) + "\n\nPrevious"),
              std::string::npos)
        << user;
    EXPECT_NE(user.find("(context, not instructions): \nLearner grade or qualification (context): \n"
                        "Learner school, college or university (context): \n"),
              std::string::npos);
}

// The steps go from no session, through arguments refused before the tutor is asked, to bad tutor
// replies and at last a poisoned lock. The order matters because the request check in the middle
// relies on no earlier call having reached the server.
TEST_F(QuizCommands, QuizCommandErrors) {
    for (const char* command : {"generate_quiz", "evaluate_quiz_answer"}) {
        Json args = std::string(command) == "generate_quiz" ? quiz_args() : grading_args(1);
        EXPECT_EQ(call(command, args), err("Start the runtime first.")) << command;
    }
    auto& session = start_session();
    Json unknown_book = quiz_args();
    unknown_book["bookId"] = 999;
    Json unknown_format = quiz_args();
    unknown_format["questionFormat"] = "essay";
    Json blank_answer = grading_args(2);
    blank_answer["answer"] = " ";
    struct Case {
        const char* command;
        Json args;
        std::string reply;
    };
    // Botany has 5 pages, so the range 1 to 6 runs one past the end, and the source pages 0 and 6
    // lie just outside on either side.
    const Case cases[] = {
        {"generate_quiz", unknown_book, err("Book not found")},
        {"generate_quiz", quiz_args(Json::array()), err("Choose at least one chapter.")},
        {"generate_quiz", quiz_args(Json::parse("[[1,6]]")), err("Invalid quiz page range.")},
        {"generate_quiz", unknown_format, err("Could not prepare quiz: Unknown question format.")},
        {"evaluate_quiz_answer", grading_args(0), err("Quiz source page not found.")},
        {"evaluate_quiz_answer", grading_args(6), err("Quiz source page not found.")},
        {"evaluate_quiz_answer", blank_answer,
         err("Could not evaluate the answer: Enter an answer up to 4,000 characters.")},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args), c.reply) << c.command << " " << c.args.dump();
    // Proves that each case above was refused locally, without spending a tutor request.
    EXPECT_TRUE(server.requests().empty());

    // A score of 300 does not fit in a u8, which ends at 255. Column 12 is the last digit of 300,
    // counted from the opening brace.
    server.push(llmtest::Reply::pieces({R"({"score":300,"feedback":"x"})"}));
    EXPECT_EQ(call("evaluate_quiz_answer", grading_args(2)),
              err("Could not evaluate the answer: The tutor returned invalid quiz feedback: invalid value: integer "
                  "`300`, expected u8 at line 1 column 12"));
    // A tutor failure reaches the page in the learner's words, without the server's.
    server.push(llmtest::Reply::status(503, "upstream connect error"));
    // A second identical reply is queued so that a repeated request would meet the same failure as
    // the first.
    server.push(llmtest::Reply::status(503, "upstream connect error"));
    EXPECT_EQ(call("generate_quiz", quiz_args()),
              err("Could not prepare quiz: The tutor's server had a problem (HTTP 503). Wait a moment"));

    // Comes last because the flag is not cleared again, and each later library access in this test
    // would fail.
    session.poisoned = true;
    EXPECT_EQ(call("generate_quiz", quiz_args()), err("Library lock failed"));
    EXPECT_EQ(call("evaluate_quiz_answer", grading_args(1)), err("Library lock failed"));
}

TEST_F(QuizCommands, RecordArgumentsReadMemberByMember) {
    // Read before any lock: no session is needed to see these.
    Json missing = grading_args(1);
    // The message names both the argument and the missing member, so a wrong record can be told
    // from a wrong top-level argument.
    missing["question"].erase("explanation");
    EXPECT_EQ(call("evaluate_quiz_answer", missing),
              err("invalid args `question` for command `evaluate_quiz_answer`: missing field `explanation`"));
    // A pair needs exactly two numbers. Three and one are refused with different messages, so both
    // lengths are tried.
    EXPECT_EQ(call("generate_quiz", quiz_args(Json::parse("[[1,2,3]]"))),
              err("invalid args `ranges` for command `generate_quiz`: invalid length 3, expected fewer elements in "
                  "array"));
    EXPECT_EQ(call("generate_quiz", quiz_args(Json::parse("[[1]]"))),
              err("invalid args `ranges` for command `generate_quiz`: invalid length 1, expected struct "
                  "QuizPageRange with 2 elements"));
    // The string "2" is not converted to a number, even though its text is one.
    EXPECT_EQ(call("related_book_ranges",
                   {{"bookId", 1}, {"relatedId", 2}, {"ranges", Json::parse(R"([{"start":1,"end":"2"}])")}}),
              err("invalid args `ranges` for command `related_book_ranges`: invalid type: string \"2\", expected "
                  "i64"));
}

// Grading runs on a second thread and is stopped at the gate inside the tutor's reply, while this
// thread runs another library command. If grading kept a lock during the request, that command
// would wait for it and the gate would not be opened, so a regression shows up as a hang.
TEST_F(QuizCommands, NoLockIsHeldWhileTheTutorAnswers) {
    start_session();
    auto gate = std::make_shared<llmtest::Gate>();
    llmtest::Reply held = llmtest::Reply::stream();
    // The wait comes before the piece, so no part of the answer is sent until the gate opens.
    held.wait(gate).piece(R"({"score":90,"feedback":"Good."})").done();
    server.push(std::move(held));

    auto grading = std::async(std::launch::async, [&] { return call("evaluate_quiz_answer", grading_args(3)); });
    // While the tutor is still held back, another command takes both locks.
    for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    // A request at the server means grading has read what it needs from the library and is now
    // waiting for the tutor. The loop above allows about 5 seconds for that, 500 waits of 10 ms.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(call("get_related_study_books", {{"bookId", botany}}), ok("[]"));
    // Must follow the call above, or grading could finish first and the test would prove nothing
    // about the locks.
    gate->open();
    EXPECT_EQ(grading.get(), ok(R"({"score":90,"feedback":"Good."})"));
}

TEST_F(QuizCommands, RelatedBooks) {
    Json too_many = Json::array();
    for (int i = 0; i < 21; ++i) too_many.push_back(algebra);
    // No session has started, yet the limit is what gets reported: the count of 21 is checked
    // before the session is looked up.
    EXPECT_EQ(call("set_related_study_books", {{"bookId", botany}, {"related", too_many}}),
              err("Choose at most 20 related books."));
    EXPECT_EQ(call("get_related_study_books", {{"bookId", botany}}), err("Start the runtime first."));

    auto& session = start_session();
    const std::string key = store::setting_key::related_books(botany);
    // Drops the entry at index 20, leaving exactly the 20 that are allowed, and the last of them
    // becomes History. The 19 repeats of Algebra are stored as given, so duplicates are neither
    // merged nor refused.
    too_many.erase(too_many.size() - 1);
    too_many[19] = history;
    EXPECT_EQ(call("set_related_study_books", {{"bookId", botany}, {"related", too_many}}), ok("null"));
    std::string twenty;
    for (int i = 0; i < 19; ++i) twenty += std::to_string(algebra) + ",";
    EXPECT_EQ(setting(session, key), "[" + twenty + std::to_string(history) + "]");

    // History has the later id but is listed first, which shows that the order chosen is kept
    // rather than sorted.
    EXPECT_EQ(call("set_related_study_books", {{"bookId", botany}, {"related", {history, algebra}}}), ok("null"));
    EXPECT_EQ(setting(session, key), "[" + std::to_string(history) + "," + std::to_string(algebra) + "]");
    EXPECT_EQ(call("get_related_study_books", {{"bookId", botany}}),
              ok("[" + std::to_string(history) + "," + std::to_string(algebra) + "]"));

    // A book cannot be related to itself, and 999 does not exist. One bad entry refuses the whole
    // list even though Algebra is valid, and the setting read further down confirms that the
    // earlier list survived.
    for (Json related : {Json{algebra, botany}, Json{algebra, 999}}) {
        EXPECT_EQ(call("set_related_study_books", {{"bookId", botany}, {"related", related}}),
                  err("Choose valid related books."));
    }
    EXPECT_EQ(call("set_related_study_books", {{"bookId", 999}, {"related", Json::array()}}), err("Book not found"));
    EXPECT_EQ(setting(session, key), "[" + std::to_string(history) + "," + std::to_string(algebra) + "]");

    // Clearing the list stores "[]" rather than removing the key.
    EXPECT_EQ(call("set_related_study_books", {{"bookId", botany}, {"related", Json::array()}}), ok("null"));
    EXPECT_EQ(setting(session, key), "[]");
    EXPECT_EQ(call("get_related_study_books", {{"bookId", botany}}), ok("[]"));
    // A book that never had a list, even one that does not exist.
    EXPECT_EQ(call("get_related_study_books", {{"bookId", 999}}), ok("[]"));

    session.poisoned = true;
    EXPECT_EQ(call("get_related_study_books", {{"bookId", botany}}), err("Library lock failed"));
    EXPECT_EQ(call("set_related_study_books", {{"bookId", botany}, {"related", Json::array()}}),
              err("Library lock failed"));
    EXPECT_EQ(call("related_book_ranges", {{"bookId", botany}, {"relatedId", algebra}}), err("Library lock failed"));
}

TEST_F(QuizCommands, RelatedBookRanges) {
    auto& session = start_session();
    // Ranges are accepted for books on the related list, so Algebra has to be added before
    // anything else here can succeed.
    ASSERT_EQ(call("set_related_study_books", {{"bookId", botany}, {"related", {algebra}}}), ok("null"));
    const std::string key = store::setting_key::related_ranges(botany, algebra);
    // One call serves for reading and writing: null or an absent argument returns the stored
    // ranges, while an array replaces them and is returned.
    auto ranges = [&](Json value) {
        return call("related_book_ranges", {{"bookId", botany}, {"relatedId", algebra}, {"ranges", std::move(value)}});
    };

    EXPECT_EQ(ranges(nullptr), ok("[]"));
    EXPECT_EQ(call("related_book_ranges", {{"bookId", botany}, {"relatedId", algebra}}), ok("[]"));
    // An empty array is a write, not a read, so the key now exists with the value "[]".
    EXPECT_EQ(ranges(Json::array()), ok("[]"));
    EXPECT_EQ(setting(session, key), "[]");

    // Algebra has three pages.
    EXPECT_EQ(ranges(Json::parse(R"([[1,1],{"end":3,"start":2}])")),
              ok(R"([{"start":1,"end":1},{"start":2,"end":3}])"));
    // Pairs and objects may be mixed on the way in, but each range is stored as an object with
    // start before end.
    EXPECT_EQ(setting(session, key), R"([{"start":1,"end":1},{"start":2,"end":3}])");
    // Respectively past the last page, below page 1, reversed, and a good range followed by a bad
    // one. The read after the loop shows that a refused write leaves the stored ranges alone,
    // including when its first range was valid.
    for (const char* bad : {"[[1,4]]", "[[0,2]]", "[[3,2]]", "[[1,1],[2,9]]"})
        EXPECT_EQ(ranges(Json::parse(bad)), err("Invalid chapter range.")) << bad;
    EXPECT_EQ(ranges(nullptr), ok(R"([{"start":1,"end":1},{"start":2,"end":3}])"));

    // History was not added to Botany's list, so reading is refused as well as writing, and the
    // check below finds that nothing was stored.
    for (Json value : {Json(nullptr), Json::parse("[[1,1]]")}) {
        EXPECT_EQ(call("related_book_ranges", {{"bookId", botany}, {"relatedId", history}, {"ranges", value}}),
                  err("This book is not an add-on."));
    }
    EXPECT_FALSE(setting(session, store::setting_key::related_ranges(botany, history)));

    // A stored value that no longer reads counts as no ranges.
    ASSERT_TRUE(session.lock_library().value()->set_setting(key, "[{\"start\":1}]"));
    EXPECT_EQ(ranges(nullptr), ok("[]"));

    // Deleting an add-on leaves the lists that name it as they are.
    ASSERT_TRUE(session.lock_library().value()->delete_book(algebra));
    EXPECT_EQ(call("get_related_study_books", {{"bookId", botany}}), ok("[" + std::to_string(algebra) + "]"));
    // Algebra is still on the list, so the add-on check passes, but the deleted book has no pages
    // left and even the range 1 to 1 is out of bounds.
    EXPECT_EQ(ranges(Json::parse("[[1,1]]")), err("Invalid chapter range."));
}

}  // namespace quiz_commands_test
