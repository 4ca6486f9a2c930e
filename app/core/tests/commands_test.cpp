/*
 * Tests the path of a page's call: a command name and JSON arguments go through the dispatcher,
 * reach the study session if one is running, and come back as a JSON value or an error text.
 * RecordingSession stands at the far end, noting what arrives and failing, throwing or blocking
 * when a test asks for it. The Dispatcher fixture holds the state the commands work on and begins
 * without a session, so a test that needs one calls start_session() first. The Frame tests call
 * the helpers for background work, error texts and lists directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <chrono>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "commands/cloud/cloud_replies.h"
#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "commands/common/frame.h"
#include "commands/common/runtime_access.h"
#include "session_stand_in.h"

namespace commands_test {

using commands::Json;
using namespace std::chrono_literals;

// A study session that records what the commands asked of it.
class RecordingSession : public SessionStandIn {
public:
    // Guards calls while record() appends. Tests read calls without it, so they do that only after
    // the replies they wait for have arrived.
    std::mutex mutex;
    std::vector<std::string> calls;
    // -1 lies outside the 0 to 1 range that accepted volumes are clamped to, so it shows that no
    // volume was set.
    float volume = -1, speed = -1;
    // fail_pause stays on until a test clears it, while throw_on_pause switches itself off after
    // one throw.
    bool fail_pause = false, throw_on_pause = false;
    // Not owned. The latch must outlive every say_text() call that waits on it.
    std::latch* hold_say_text = nullptr;

    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    common::Status pause() override {
        // The flag is cleared before the throw so that the next pause works, and the throw comes
        // before record(), so the failed call leaves no entry in calls.
        if (throw_on_pause) {
            throw_on_pause = false;
            throw std::runtime_error("boom");
        }
        // Recorded before the failure check, so a refused pause still shows up in calls.
        record("pause");
        if (fail_pause) return common::fail("Could not pause", common::Error("the mixer stalled"));
        return common::ok();
    }
    // The comma operator runs record(), which returns nothing, and then returns the status. Other
    // one-line overrides below use the same form.
    common::Status resume() override { return record("resume"), common::ok(); }
    void set_volume(float v) override { volume = v; }
    common::Status set_speed(float s) override { return speed = s, common::ok(); }
    common::Status set_voice(const std::string& v) override { return record("voice " + v), common::ok(); }
    common::Status preview_voice() override { return common::ok(); }
    common::Status say_text(const std::string& text) override {
        // Waits before record() takes the mutex, so several calls can be held at once without
        // blocking other recorders.
        if (hold_say_text) hold_say_text->wait();
        return record("say " + text), common::ok();
    }
    common::Status speak_quiz_question(const std::string& text, std::uint64_t id) override {
        return record("quiz " + std::to_string(id) + " " + text), common::ok();
    }
    void stop_quiz_speech() override { record("stop quiz"); }
    common::Status set_position_announce(std::int64_t book, std::int64_t page, std::int64_t sentence,
                                         const std::optional<std::string>& announce) override {
        // An absent announcement is written as "-", so position 3 4 5 without one becomes
        // "position 3 4 5 -".
        record("position " + std::to_string(book) + " " + std::to_string(page) + " " + std::to_string(sentence) + " " +
               announce.value_or("-"));
        return common::ok();
    }
    common::Status set_book_language(std::int64_t, const std::string&) override { return common::ok(); }
    common::Status refresh_tutor_token(const std::string& token) override { return record("token " + token), common::ok(); }
    common::Status choose_chapter_exercise(bool) override { return common::ok(); }
    common::Status toggle_pause() override { return record("toggle"), common::ok(); }
    // The toggle_pause test expects this text as its reply, since toggle_pause() itself returns
    // only a status.
    std::string playback_state() const override { return "Paused(Narration)"; }
    // Records the page and then fails, so one call shows both that the number arrived intact and
    // that the message travels back.
    common::Status seek_book_page(std::int64_t page) override {
        return record("seek " + std::to_string(page)), common::fail("Page is outside this book");
    }
    std::string voice() const override { return "bf_isabella"; }
    common::Status hold_down() override { return common::ok(); }
    common::Status hold_up() override { return common::ok(); }
    void quiz_hold_down() override { record("quiz down"); }
    void quiz_hold_up() override { record("quiz up"); }
    void inject_platform_hotkey(bool pressed) override { record(pressed ? "platform down" : "platform up"); }
    // There is no library, tutor client or narration behind this session: the getters answer null
    // or an empty path, and lock_library() and delete_book() fail. Tests that start it therefore
    // use commands that succeed without them.
    common::Result<LibraryGuard> lock_library() override { return common::fail(kLibraryLockFailed); }
    std::shared_ptr<const llm::Client> tutor_client() const override { return nullptr; }
    std::filesystem::path database_path() const override { return {}; }
    std::shared_ptr<SharedLibrary> shared_library() override { return nullptr; }
    std::shared_ptr<runtime::narration::Narration> narration() const override { return nullptr; }
    common::Result<bool> delete_book(std::int64_t) override { return common::fail("no library"); }
};

// GoogleTest builds a new fixture for each test, so sessions, flags and recorded calls do not
// carry over from one test to the next.
class Dispatcher : public ::testing::Test {
protected:
    AppState app_state;
    ModelsState models;
    // Takes the addresses of the two members above. Declared last, it is destroyed before them.
    commands::Env env{nullptr, &app_state, &models};

    RecordingSession& start_session() {
        auto session = std::make_unique<RecordingSession>();
        // The plain pointer has to be taken before the move, which leaves the unique_ptr null. The
        // runtime then owns the session, and the returned reference is good only while it keeps
        // it.
        auto* raw = session.get();
        app_state.runtime.lock().session() = std::move(session);
        return *raw;
    }

    // Calls the dispatcher as the page does and waits for the one reply.
    std::optional<common::Result<Json>> call(std::string name, Json args) {
        // An empty optional means that no command has this name, which differs from a reply that
        // carries an error.
        return test_support::command_reply(env, std::move(name), std::move(args));
    }

    // The exact text the page receives for one call.
    std::string page_text(std::string name, Json args) {
        return test_support::page_text(env, std::move(name), std::move(args));
    }

    // Folds the three outcomes into one string so that a test can compare any of them in one line.
    // A success is put in brackets with its JSON, so a null reply reads "(ok null)", while an
    // error gives its message followed by its causes.
    std::string error_of(std::string name, Json args) {
        auto reply = call(std::move(name), std::move(args));
        if (!reply) return "(not handled)";
        if (*reply) return "(ok " + reply->value().dump() + ")";
        return reply->error().display();
    }
};

constexpr const char* kNotBuilt = "is not available in this version yet";

// No session is started here. A row that expects "Start the runtime first." therefore shows that
// its arguments were accepted and the command went on to look for the session; a row that expects
// "invalid args" shows that reading stopped before that.
TEST_F(Dispatcher, ArgumentsAreReadByTheirKinds) {
    struct Case {
        const char* command;
        // Kept as JSON text so that the parser decides the kind of number: 2.0 arrives as floating
        // point and is refused for an i64, although its value is whole.
        const char* args;
        std::string error;  // empty: the arguments were read
    };
    // Pairs of rows sit on both sides of a limit. For u32, 4294967295 is read and then turned down
    // by the key rule, while 4294967296 is an argument error; for i64, 9223372036854775807 passes
    // and 9223372036854775808 does not. A missing required key and a null one give different
    // messages, key names are case-sensitive, and unknown keys are ignored. The first bad argument
    // ends the reading: ranges [7] is reported although difficulty is missing too.
    const Case cases[] = {
        // key codes
        {"rebind_hotkey", R"({"firstVk":4294967296,"secondVk":0})",
         "invalid args `firstVk` for command `rebind_hotkey`: invalid value: integer `4294967296`, expected u32"},
        {"rebind_hotkey", R"({"firstVk":-1,"secondVk":0})",
         "invalid args `firstVk` for command `rebind_hotkey`: invalid value: integer `-1`, expected u32"},
        {"rebind_hotkey", R"({"firstVk":32.5,"secondVk":0})",
         "invalid args `firstVk` for command `rebind_hotkey`: invalid type: floating point `32.5`, expected u32"},
        {"rebind_hotkey", R"({"firstVk":4294967295,"secondVk":0})",
         "On Mac, choose a single Space, letter, number, or F1–F20 key for the global hold shortcut."},
        {"rebind_hotkey", R"({"firstVk":32})",
         "invalid args `secondVk` for command `rebind_hotkey`: command rebind_hotkey missing required key secondVk"},
        // integers
        {"seek_book_page", R"({"page":2.5})",
         "invalid args `page` for command `seek_book_page`: invalid type: floating point `2.5`, expected i64"},
        {"seek_book_page", R"({"page":2.0})",
         "invalid args `page` for command `seek_book_page`: invalid type: floating point `2.0`, expected i64"},
        {"open_book", R"({})",
         "invalid args `bookId` for command `open_book`: command open_book missing required key bookId"},
        {"open_book", R"({"bookid":1})",
         "invalid args `bookId` for command `open_book`: command open_book missing required key bookId"},
        {"open_book", R"([1,2])",
         "invalid args `bookId` for command `open_book`: command open_book missing required key bookId"},
        {"open_book", R"({"bookId":null})",
         "invalid args `bookId` for command `open_book`: invalid type: null, expected i64"},
        {"open_book", R"({"bookId":9223372036854775807})", "Start the runtime first."},
        {"open_book", R"({"bookId":-9223372036854775808})", "Start the runtime first."},
        {"open_book", R"({"bookId":9223372036854775808})",
         "invalid args `bookId` for command `open_book`: invalid value: integer `9223372036854775808`, expected i64"},
        // optional members: absent and null are "not given"; anything else is read by the kind
        {"open_book", R"({"bookId":1,"startPage":null})", "Start the runtime first."},
        {"open_book", R"({"bookId":1,"endPage":7,"unknown":"x"})", "Start the runtime first."},
        {"open_book", R"({"bookId":1,"startPage":"3"})",
         "invalid args `startPage` for command `open_book`: invalid type: string \"3\", expected i64"},
        // texts and booleans
        {"save_api_key", R"({"apiKey":null})",
         "invalid args `apiKey` for command `save_api_key`: invalid type: null, expected a string"},
        {"save_api_key", R"({"apiKey":""})", "Enter an API key first."},
        {"quiz_hold", R"({"down":1})",
         "invalid args `down` for command `quiz_hold`: invalid type: integer `1`, expected a boolean"},
        {"quiz_hold", R"({"down":"true"})",
         "invalid args `down` for command `quiz_hold`: invalid type: string \"true\", expected a boolean"},
        // numbers
        {"set_volume", R"({"volume":"1"})",
         "invalid args `volume` for command `set_volume`: invalid type: string \"1\", expected f32"},
        // unsigned and counts
        {"quiz_speech", R"({"speechId":-1,"text":"q"})",
         "invalid args `speechId` for command `quiz_speech`: invalid value: integer `-1`, expected u64"},
        {"generate_interview", R"({"profile":"p","difficulty":"d","questionCount":-2,"previousQuestions":[]})",
         "invalid args `questionCount` for command `generate_interview`: invalid value: integer `-2`, expected usize"},
        // lists
        {"generate_quiz",
         R"({"bookId":1,"ranges":[{"start":1,"end":2}],"difficulty":"d","questionCount":3,"choiceCount":4,"questionFormat":"f","previousQuestions":["a",1]})",
         "invalid args `previousQuestions` for command `generate_quiz`: invalid type: integer `1`, expected a string"},
        {"generate_quiz",
         R"({"bookId":1,"ranges":[],"difficulty":"d","questionCount":3,"choiceCount":4,"questionFormat":"f","previousQuestions":[]})",
         "Start the runtime first."},
        {"generate_quiz", R"({"bookId":1,"ranges":[7]})",
         "invalid args `ranges` for command `generate_quiz`: invalid type: integer `7`, expected struct QuizPageRange"},
        {"set_related_study_books", R"({"bookId":1,"related":"1,2"})",
         "invalid args `related` for command `set_related_study_books`: invalid type: string \"1,2\", expected a sequence"},
        {"cloud_audio_restore", R"({"bookId":1,"entry":[1,"m",0,"v","a","b"],"bytes":[0,255,256]})",
         "invalid args `bytes` for command `cloud_audio_restore`: invalid value: integer `256`, expected u8"},
        {"cloud_audio_restore", R"({"bookId":1,"entry":[1,"m",0,"v","a","b"],"bytes":[]})", "Start the runtime first."},
        // records
        {"cloud_merge_book", R"({"bookId":1,"snapshot":"x"})",
         "invalid args `snapshot` for command `cloud_merge_book`: invalid type: string \"x\", expected struct SyncBook"},
    };
    // The command and its arguments are added to each check, because a failure in a loop would not
    // otherwise show which row it came from.
    for (const auto& c : cases) {
        std::string got = error_of(c.command, Json::parse(c.args));
        if (c.error.empty())
            EXPECT_EQ(got, std::string("Command ") + c.command + " " + kNotBuilt) << c.command << " " << c.args;
        else
            EXPECT_EQ(got, c.error) << c.command << " " << c.args;
    }
}

// The near misses cover letter case, a trailing space, the empty name and names cut short or
// extended. The 27 letters are one more than the longest command name, while
// cloud_restore_pages_only_x has exactly 26 characters and begins with a real name.
TEST_F(Dispatcher, NamesMatchExactly) {
    for (std::string name : std::vector<std::string>{"Pause", "pause ", "", "paus", "plugin:process|exit", std::string(27, 'a'),
                             "cloud_restore_pages_only_x"})
        EXPECT_FALSE(call(name, Json::object())) << name;
    // These check only that the names are found. Without a session pause answers an error, and
    // that still counts as a reply.
    EXPECT_TRUE(call("pause", Json::object()));
    EXPECT_TRUE(call("cloud_restore_pages_only", Json::object()));
}

TEST_F(Dispatcher, TheTableHoldsEveryCommandOnce) {
    auto table = commands::command_table();
    // Adding or removing a command changes this total, and also the sync total below if its sync
    // flag is set.
    EXPECT_EQ(table.size(), 100u);
    std::set<std::string_view> names;
    int sync = 0;
    for (const auto& spec : table) {
        // insert() returns false in second when the name is already in the set, so a duplicate is
        // reported by name.
        EXPECT_TRUE(names.insert(spec.name).second) << spec.name;
        EXPECT_GE(spec.name.size(), 5u);
        EXPECT_LE(spec.name.size(), 26u);
        // The flag adds 1 or 0, which makes the sum the number of commands that have it set.
        sync += spec.sync;
    }
    EXPECT_EQ(sync, 17);
}

// Compares whole strings, so key order, the lack of spaces and the unescaped "·" in the labels are
// all part of what is checked.
TEST_F(Dispatcher, RepliesReachThePageAsCompactText) {
    EXPECT_EQ(page_text("voices", Json::object()),
              R"({"ok":[{"id":"af_heart","label":"Heart"},{"id":"am_puck","label":"Puck"},)"
              R"({"id":"bf_isabella","label":"Isabella"},{"id":"bm_fable","label":"Fable"},)"
              R"({"id":"hf_alpha","label":"Alpha · Hindi"},{"id":"hm_omega","label":"Omega · Hindi"},)"
              R"({"id":"ff_siwis","label":"Siwis · French"},{"id":"em_alex","label":"Alex · Spanish"}]})");
    EXPECT_EQ(page_text("app_channel", Json::object()), R"({"ok":"direct"})");
    EXPECT_EQ(page_text("pause", Json::object()), R"({"err":"Start the runtime first."})");
    EXPECT_EQ(page_text("debug_log", Json{{"msg", 1}}),
              R"({"err":"invalid args `msg` for command `debug_log`: invalid type: integer `1`, expected a string"})");
}

TEST_F(Dispatcher, RepliesAreJson) {
    auto voices = call("voices", Json::object());
    // Checks first that there is a reply and then that it succeeded. It has to be an ASSERT
    // because value() is read next.
    ASSERT_TRUE(voices && *voices);
    EXPECT_EQ(voices->value().size(), 8u);
    EXPECT_EQ(call("app_channel", Json::object())->value(), "direct");
    // A command with nothing to return answers null, and the quotes inside the message do no harm
    // to its reading.
    EXPECT_EQ(error_of("debug_log", Json{{"msg", "hello \"page\""}}), "(ok null)");
    EXPECT_EQ(error_of("debug_log", Json::object()),
              "invalid args `msg` for command `debug_log`: command debug_log missing required key msg");
}

// The commands that take arguments get valid ones here, because arguments are read before the
// session is looked up and a bad one would hide the expected message.
TEST_F(Dispatcher, SessionCommandsWithoutASession) {
    for (const char* command : {"pause", "resume", "stop_quiz_speech", "preview_voice", "hold_down", "hold_up",
                                "toggle_pause", "selected_voice", "selected_hotkey"})
        EXPECT_EQ(error_of(command, Json::object()), "Start the runtime first.") << command;
    EXPECT_EQ(error_of("set_volume", Json{{"volume", 0.5}}), "Start the runtime first.");
    EXPECT_EQ(error_of("quiz_hold", Json{{"down", true}}), "Start the runtime first.");
    EXPECT_EQ(error_of("seek_book_page", Json{{"page", 3}}), "Start the runtime first.");
}

TEST_F(Dispatcher, PlaybackReadsAndTheSeekTask) {
    auto& session = start_session();
    // The raw string needs the x delimiter because the text itself contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(page_text("toggle_pause", Json::object()), R"x({"ok":"Paused(Narration)"})x");
    EXPECT_EQ(page_text("selected_voice", Json::object()), R"({"ok":"bf_isabella"})");
    EXPECT_EQ(page_text("selected_hotkey", Json::object()), R"({"ok":[120,0]})");
    // The smallest i64 is written as a subtraction because 9223372036854775808 does not fit a
    // signed 64-bit literal before the minus sign is applied.
    EXPECT_EQ(error_of("seek_book_page", Json{{"page", -9223372036854775807 - 1}}), "Page is outside this book");
    // The failed seek is listed because it is recorded before it fails. Reading the voice leaves
    // no entry.
    EXPECT_EQ(session.calls, (std::vector<std::string>{"toggle", "seek -9223372036854775808"}));
}

TEST_F(Dispatcher, SessionCommandsReachTheSession) {
    auto& session = start_session();
    struct Volume {
        Json given;
        float set;
    };
    // Volumes are clamped to 0 to 1, so 2.5 becomes 1 and -3 becomes 0. The whole numbers -3 and 1
    // show that integers are accepted for an f32.
    for (auto [given, set] : {Volume{2.5, 1.0f}, Volume{-3, 0.0f}, Volume{0.4, 0.4f}, Volume{1, 1.0f}}) {
        EXPECT_EQ(error_of("set_volume", Json{{"volume", given}}), "(ok null)");
        EXPECT_EQ(session.volume, set) << given;
    }
    // Put back to -1 so that the last check can tell whether a refused value reached the session.
    session.volume = -1;
    // 1e39 is beyond the largest float, about 3.4e38. Such a value is refused outright, not
    // clamped as 2.5 is.
    EXPECT_EQ(error_of("set_volume", Json{{"volume", 1e39}}), "Invalid volume");
    EXPECT_EQ(error_of("set_volume", Json{{"volume", -1e39}}), "Invalid volume");
    EXPECT_EQ(session.volume, -1);

    EXPECT_EQ(error_of("set_speed", Json{{"speed", 1}, {"volume", "ignored"}}), "(ok null)");
    EXPECT_EQ(session.speed, 1.0f);
    EXPECT_EQ(error_of("set_position", Json{{"bookId", 3}, {"page", 4}, {"sentenceIndex", 5}}), "(ok null)");
    EXPECT_EQ(error_of("set_position", Json{{"bookId", 3}, {"page", 4}, {"sentenceIndex", 5}, {"announce", "Page 4"}}),
              "(ok null)");
    // The spaces and the newline are kept: the session receives the token exactly as given.
    EXPECT_EQ(error_of("refresh_tutor_token", Json{{"accessToken", "  tok \n"}}), "(ok null)");
    // This is 2^64 - 1, the largest u64, so an id read through a signed type would not come back
    // the same in calls.
    EXPECT_EQ(error_of("quiz_speech", Json{{"speechId", 18446744073709551615u}, {"text", "Why?"}}), "(ok null)");
    EXPECT_EQ(error_of("quiz_hold", Json{{"down", false}}), "(ok null)");
    // Volume and speed are missing from the list because their setters only store the value.
    EXPECT_EQ(session.calls, (std::vector<std::string>{"position 3 4 5 -", "position 3 4 5 Page 4", "token   tok \n",
                                                       "quiz 18446744073709551615 Why?", "quiz up"}));

    // A failed method answers its message and causes.
    session.fail_pause = true;
    EXPECT_EQ(error_of("pause", Json::object()), "Could not pause: the mixer stalled");
}

// An exception inside a command becomes an error reply and leaves the runtime lock poisoned. The
// next command recovers it, prints one notice and carries on with the same session.
TEST_F(Dispatcher, APoisonedLockIsRecoveredOnce) {
    auto& session = start_session();
    session.throw_on_pause = true;
    EXPECT_EQ(error_of("pause", Json::object()), "Command pause failed unexpectedly: boom");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(error_of("pause", Json::object()), "(ok null)");
    EXPECT_EQ(error_of("pause", Json::object()), "(ok null)");
    // Two calls ran during the capture, so an exact match with a single notice shows that the
    // second found nothing left to recover.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Recovering the study runtime after a command panic\n");
    // Two entries for three calls: the first threw before it could be recorded.
    EXPECT_EQ(session.calls, (std::vector<std::string>{"pause", "pause"}));
}

// say_text is held on a latch that this same thread opens later. If dispatch ran the command on
// the caller, the first call would never return.
TEST_F(Dispatcher, AsynchronousCommandsDoNotHoldTheCaller) {
    auto& session = start_session();
    std::latch release(1);
    session.hold_say_text = &release;
    // A success adds 1 and a failure adds 100, so a total of 2 can only come from two successes.
    std::atomic<int> replies{0};
    // The callback refers to a local counter, so the replies have to arrive before the test
    // returns.
    auto reply = shell::Reply::to([&](common::Result<Json> r) { replies += r ? 1 : 100; });
    // Both calls are handled at once; they finish only when the session lets them.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(commands::dispatch(env, shell::Call{"main", "say_text", Json{{"text", "hi"}}, true}, reply));
    auto second = shell::Reply::to([&](common::Result<Json> r) { replies += r ? 1 : 100; });
    ASSERT_TRUE(commands::dispatch(env, shell::Call{"main", "say_text", Json{{"text", "again"}}, true}, second));
    // All three calls have been accepted, but none can answer while the latch is closed.
    EXPECT_EQ(replies.load(), 0);
    // Takes the count from 1 to 0, which lets through the calls already waiting and any that reach
    // the latch later.
    release.count_down();
    // Polls for at most 200 times 10 ms, about two seconds, and stops as soon as both replies are
    // in.
    for (int i = 0; i < 200 && replies.load() < 2; ++i) std::this_thread::sleep_for(10ms);
    // Leaves time for a surplus reply to show itself. If the shared handle answered twice, the
    // total would be 3.
    std::this_thread::sleep_for(50ms);
    // The first reply handle answers once; the second call its own.
    EXPECT_EQ(replies.load(), 2);
}

// run_blocking hands back the callable's value, or turns whatever it throws into an error.
TEST(Frame, BlockingWorkAndItsFailures) {
    auto value = commands::run_blocking<int>([] { return 41 + 1; });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, 42);

    auto thrown = commands::run_blocking<int>([]() -> int { throw std::runtime_error("disk \"gone\""); });
    ASSERT_FALSE(thrown);
    // Only the start and the end are compared, because the part between them names the particular
    // task.
    EXPECT_TRUE(thrown.error().text.starts_with("task ")) << thrown.error().text;
    // The message is quoted and its inner quotes escaped, so the text ends in "disk \"gone\"" with
    // the backslashes included.
    EXPECT_TRUE(thrown.error().text.ends_with(" panicked with message \"disk \\\"gone\\\"\"")) << thrown.error().text;

    // An int carries no message, so the text stops after "panicked".
    auto bare = commands::run_blocking<int>([]() -> int { throw 7; });
    ASSERT_FALSE(bare);
    EXPECT_TRUE(bare.error().text.ends_with(" panicked")) << bare.error().text;

    EXPECT_TRUE(commands::poll_unit_result_task([] { return common::ok(); }));
    // A failure that the callable returns, as opposed to throws, keeps its own text with no task
    // wording around it.
    EXPECT_EQ(commands::poll_unit_result_task([]() -> common::Status { return common::fail("Book not found"); })
                  .error()
                  .display(),
              "Book not found");
}

TEST(Frame, ErrorTextsAndListBuilders) {
    common::Error error("Could not open", common::Error("disk full"));
    // The short form gives only the outermost message; the full form adds the cause after a colon.
    EXPECT_EQ(commands::general_error_to_string(error), "Could not open");
    EXPECT_EQ(commands::general_error_full(error), "Could not open: disk full");
    EXPECT_EQ(commands::io_error_to_string(std::error_code(ENOENT, std::system_category())),
              "No such file or directory (os error 2)");
    // On Linux this is a link to the running program, so it exists wherever the test runs and
    // shows that links are followed. The root directory exists too but is not a file.
    EXPECT_TRUE(commands::is_file_path("/proc/self/exe"));
    EXPECT_FALSE(commands::is_file_path("/"));
    EXPECT_FALSE(commands::is_file_path("/no/such/file"));

    // The end is exclusive: 0 to 3 gives parts 0, 1 and 2, and equal bounds give no names.
    EXPECT_EQ(commands::upload_part_names("ab", "pdf", 0, 3),
              (std::vector<std::string>{"ab.pdf.part0", "ab.pdf.part1", "ab.pdf.part2"}));
    EXPECT_TRUE(commands::upload_part_names("ab", "pdf", 2, 2).empty());

    std::map<std::int64_t, std::string> pages{{1, "one"}, {3, "three"}, {9, "nine"}};
    // Here both ends are inclusive, so 1 to 3 gives three entries. Page 2 is not in the map and
    // still gets an entry, with empty text, which keeps the ordinals without gaps.
    auto collected = commands::collect_snapshot_pages(pages, 1, 3);
    ASSERT_EQ(collected.size(), 3u);
    EXPECT_EQ(collected[0].text, "one");
    EXPECT_EQ(collected[1].text, "");
    EXPECT_EQ(collected[2].ordinal, 3);
    EXPECT_EQ(collected[2].text, "three");
    // Collected pages are taken out of the caller's map. Pages 1 and 3 are gone and only page 9
    // remains.
    EXPECT_EQ(pages.size(), 1u);
    // A range whose start lies after its end gives an empty list.
    EXPECT_TRUE(commands::collect_snapshot_pages(pages, 5, 4).empty());
}

}  // namespace commands_test
