// The study session's commands on real parts: a library file with two books,
// a private PulseAudio server whose null sink is the output, the stand-in
// voice and recogniser through the real ONNX Runtime and sherpa-onnx, and a
// loopback tutor. Each test opens its own session, sets the machine through
// the probe and watches the mixer, the library, the disk and the events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "input/hotkey.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/tests/support/opened_runtime.h"
#include "runtime/tests/support/runtime_rig.h"
#include "runtime/tests/support/session_probe.h"
#include "store/tests/store_test_util.h"
#include "stt/tests/fixtures.h"
#include "tts/tts.h"

namespace study_commands_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runtime::controller::RuntimeConfig;
using runtime::controller::SessionProbe;
using runtime::controller::StudyRuntime;
using runtime::controller::UiEvent;
using runtime::testing::only;
namespace states = session::machine::states;

// Forty pages: front matter, then two chapters from page 3 and page 21.
std::vector<std::string> forty_pages() {
    std::vector<std::string> pages = {"Contents. Preface. About this book.", "How to use this book."};
    // Two pages are already in the list, so starting at 3 keeps p equal to the index plus one. The
    // chapter ranges 3 to 20 and 21 to 40 given at import rely on that numbering.
    for (int p = 3; p <= 40; ++p) {
        if (p == 3)
            pages.push_back("Chapter 1. Roots. Plants drink water through their roots.");
        else if (p == 21)
            pages.push_back("Chapter 2. Leaves. Leaves make food from light, water and air.");
        else
            pages.push_back(fmt::format("Page {} tells how water moves through the living plant.", p));
    }
    return pages;
}

const std::vector<std::string> kOtherPages = {"Rocks are made of minerals.", "Some rocks melt deep underground."};

// The tests share one pattern: at() puts the machine in a state, a command is called on session(),
// and the probe shows what changed. Commands run against the opened runtime, while the probe
// reaches its inner state directly, so a test can set up a situation without playing through the
// steps that lead to it.
class StudyCommandsTest : public runtime::testing::ProbedRuntimeTest {
protected:
    // The books are imported before the runtime opens, so it starts on a library that already
    // holds them. ASSERT_NO_FATAL_FAILURE ends the set-up when the base class has failed, instead
    // of going on with half of it in place.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProbedRuntimeTest::SetUp());
        book_ = import("plants", forty_pages(),
                       {{"chapter", "Chapter 1 Roots", 3, 20}, {"chapter", "Chapter 2 Leaves", 21, 40}}, "Plants");
        other_ = import("rocks", kOtherPages, {}, "Rocks");
        ASSERT_NO_FATAL_FAILURE(open_probed_runtime());
    }

    // Valid once SetUp has opened the runtime; before that there is nothing to dereference.
    StudyRuntime& session() { return *runtime_; }
    fs::path cache() const { return dir_.path() / "audio"; }

    // The machine in `s` on the book's page, turn 5, no timer pending.
    void at(session::machine::State s, std::int64_t ordinal = 4) {
        auto& m = probe().machine();
        // A new machine drops any timer or position left by an earlier call, which the tests that
        // loop over cases rely on. State outside the machine, such as the quiz input mode, the
        // study style and the job flags, is not reset here.
        m = session::machine::Machine{};
        m.state = s;
        m.turn = 5;
        // The position is built from the page's row id, not from its ordinal, so the id has to be
        // looked up first.
        const std::int64_t id = page_id(book_, ordinal);
        m.position = session::types::Position{book_, id, id, 0};
        probe().active_book() = book_;
    }

    std::int64_t page_id(std::int64_t book, std::int64_t ordinal) {
        // Ordinals count from 1 and the vector from 0, so page 4 is element 3. at() throws for an
        // ordinal outside the book instead of reading past the end.
        return probe().with_store(
            [&](store::Store& s) { return s.pages(book).value().at(static_cast<std::size_t>(ordinal - 1)).id; });
    }

    std::optional<std::string> setting(const std::string& key) {
        return probe().with_store([&](store::Store& s) { return s.setting(key).value(); });
    }

    std::optional<store::SavedPosition> saved_position(std::int64_t book) {
        return probe().with_store([&](store::Store& s) { return s.position(book).value(); });
    }

    void queue_clip(std::uint8_t lane, double seconds) {
        runtime::testing::queue_clip(probe().mixer(), lane, seconds);
    }
    bool wait_for_started(std::uint8_t lane, std::chrono::milliseconds timeout) {
        return runtime::testing::wait_for_started(probe().mixer(), lane, timeout);
    }
    bool key_armed() { return runtime::testing::key_armed(probe().talk_key()); }

    // Both ids are filled in by SetUp. book_ is the one at() makes active; other_ serves as the
    // book that is not being studied.
    std::int64_t book_ = 0;
    std::int64_t other_ = 0;
};

// --- Book deletion ------------------------------------------------------------------

TEST_F(StudyCommandsTest, DeletingAnotherBookLeavesTheSessionAlone) {
    at(states::Narrating{});
    queue_clip(audio::kNarrationLane, 3.0);
    // The flag is held before the command runs, so the later check looks at the very flag this
    // narration was using, even if the session has since taken another.
    const auto flag = probe().narration_cancel();

    auto deleted = session().delete_book(other_);
    ASSERT_TRUE(deleted) << deleted.error().display();
    // The result tells whether the deleted book was the one being studied, not whether the
    // deletion worked; success is the outer check above.
    EXPECT_FALSE(*deleted);
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
    EXPECT_EQ(probe().active_book(), book_);
    EXPECT_TRUE(probe().ui_events().empty());
    // The three-second clip is still counted in the lane, so the deletion flushed nothing.
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 1u);
    EXPECT_FALSE(flag->load());
    EXPECT_EQ(probe().with_store([&](store::Store& s) { return s.book(other_).value(); }), std::nullopt);
}

TEST_F(StudyCommandsTest, DeletingTheBookBeingStudiedStopsAndResetsTheSession) {
    at(states::Narrating{});
    // Each piece of per-book state gets a value other than its reset value. Otherwise the checks
    // after the deletion would hold even if nothing had been cleared.
    probe().study_style() = 2;
    probe().reading_position() = runtime::controller::ReadingPosition{4, 1};
    probe().page_range() = runtime::narration::PageSpan{3, 20};
    auto job = std::make_shared<std::atomic<bool>>(false);
    // The job is filed under 5, the turn at() gave the machine. The test keeps its own shared
    // pointer, so the flag can still be read after the session has dropped its entry.
    probe().job_flags().put(5, job);
    const auto flag = probe().narration_cancel();
    queue_clip(audio::kNarrationLane, 3.0);
    queue_clip(audio::kAnswerLane, 3.0);
    // Waiting for the clip to start means the deletion has to stop sound that is already playing,
    // and not merely drop a clip that waits in the queue.
    ASSERT_TRUE(wait_for_started(audio::kNarrationLane, 2s));

    auto deleted = session().delete_book(book_);
    ASSERT_TRUE(deleted) << deleted.error().display();
    EXPECT_TRUE(*deleted);
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 0u);
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
    EXPECT_TRUE(flag->load());
    EXPECT_TRUE(job->load());
    EXPECT_EQ(probe().job_flags().size(), 0u);
    // The whole list is compared, so the order counts as well: the progress line is cleared first,
    // then the state is reported as Idle, and nothing else is sent.
    EXPECT_EQ(probe().ui_events(), (std::vector<UiEvent>{UiEvent::Progress{"", false}, UiEvent::State{"Idle"}}));
    EXPECT_EQ(probe().active_book(), std::nullopt);
    EXPECT_EQ(probe().reading_position(), std::nullopt);
    EXPECT_EQ(probe().page_range(), std::nullopt);
    EXPECT_EQ(probe().study_style(), runtime::controller::kNoStudyStyle);
    EXPECT_EQ(probe().machine().turn, 0u);
    EXPECT_FALSE(key_armed());
    // The narration lane is not left paused for the next book.
    for (int i = 0; i < 20; ++i) probe().mixer().wait_for_flush(audio::kNarrationLane);
    // A very short clip is enough, since it only has to start. On a lane left paused it would stay
    // in the queue and the two-second wait would run out.
    queue_clip(audio::kNarrationLane, 0.05);
    EXPECT_TRUE(wait_for_started(audio::kNarrationLane, 2s));
}

// Each case gives a fresh book one downloaded copy, three folders and four audio files, then
// deletes the book. The copy's fate depends on the case; the folders and the audio files must end
// the same way in every case.
TEST_F(StudyCommandsTest, DeletionRemovesOnlyTheBooksFilesInsideItsFolders) {
    const fs::path library = dir_.path();
    const std::string sha(64, 'a');
    struct Case {
        const char* name;
        // No value is written to the library as SQL NULL, and the copy on disk is then called
        // "none" plus the extension.
        std::optional<std::string> fingerprint;
        std::string source;
        bool copy_removed;
    };
    // The copy goes when the fingerprint has 64 hexadecimal digits, in either letter case, and the
    // extension is lower case. The fourth row is 63 letters d and a g: its length is right, so
    // only the check of the digits can refuse it.
    const std::vector<Case> cases = {
        {"pdf with a fingerprint", sha, "book.pdf", true},
        {"txt with an upper-case fingerprint", std::string(64, 'B'), "notes.txt", true},
        {"63 digits", std::string(63, 'c'), "book.pdf", false},
        {"a non-hexadecimal digit", std::string(63, 'd') + "g", "book.pdf", false},
        {"upper-case extension", std::string(64, 'e'), "book.PDF", false},
        {"no fingerprint", std::nullopt, "book.pdf", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deletion uses the book up, so each case imports its own, and the counter gives each a
        // source file name of its own.
        const std::int64_t book = probe().with_store([&](store::Store& s) {
            return s.import_book("Case", source(fmt::format("case-{}.pdf", n++), c.name), "pdf", kOtherPages, {})
                .value();
        });
        // The import call takes no fingerprint, so the two columns are set by direct SQL. This
        // also lets the cases store malformed values such as the 63-digit one.
        store_test::RawDb raw(db_path());
        raw.exec(fmt::format("UPDATE book SET source_sha256={}, source_path='{}' WHERE id={}",
                             c.fingerprint ? "'" + *c.fingerprint + "'" : std::string("NULL"),
                             (library / c.source).string(), book));

        const std::string id = std::to_string(book);
        const fs::path extension = fs::path(c.source).extension();
        const fs::path copy = library / "downloaded_sources" /
                              (c.fingerprint.value_or("none") + extension.string());
        // Of the four audio paths only this one truly lies in the cache. The escaped path is
        // spelled as if it were under the cache, but its ".." leads back to the library folder,
        // and the linked one leaves through a symbolic link. Comparing path prefixes as text would
        // take both for cache files.
        const fs::path inside = cache() / "shared" / fmt::format("page-{}-sentence-0.wav", id);
        const fs::path outside = library / fmt::format("outside-{}.wav", id);
        const fs::path escaped = cache() / ".." / fmt::format("escaped-{}.wav", id);
        fs::create_directories(library / "elsewhere");
        fs::create_directories(cache());
        // The cache outlives a single case and the link is never removed, so it is made once;
        // creating it again would throw.
        if (!fs::exists(cache() / "link")) fs::create_directory_symlink(library / "elsewhere", cache() / "link");
        const fs::path linked = cache() / "link" / fmt::format("linked-{}.wav", id);
        const std::vector<fs::path> folders = {cache() / id, cache() / "ocr-pages" / id, library / "figures" / id};
        // The file sits one level down, so the folder is not empty and the deletion has to be
        // recursive to remove it.
        for (const fs::path& folder : folders) {
            fs::create_directories(folder / "deeper");
            store_test::write_file(folder / "deeper" / "file.bin", "x");
        }
        fs::create_directories(copy.parent_path());
        fs::create_directories(inside.parent_path());
        for (const fs::path& file : {copy, inside, outside, escaped, linked}) store_test::write_file(file, "RIFF");
        const std::int64_t first_page = page_id(book, 1);
        // The library is told of all four files as sentence audio of the first page, at indexes 0
        // to 3. The deletion thus meets the outside paths as recorded audio of this very book and
        // still has to leave them.
        probe().with_store([&](store::Store& s) {
            int index = 0;
            for (const fs::path& file : {inside, outside, escaped, linked})
                EXPECT_TRUE(s.save_audio_path(first_page, "detailed_page_v1", index++, "voice", file.string()));
        });

        auto deleted = session().delete_book(book);
        ASSERT_TRUE(deleted) << deleted.error().display();
        // No book is active in this test, so the deletion reports that no study session was
        // affected.
        EXPECT_FALSE(*deleted);
        EXPECT_FALSE(fs::exists(inside));
        EXPECT_TRUE(fs::exists(outside));
        EXPECT_TRUE(fs::exists(escaped));
        EXPECT_TRUE(fs::exists(linked));
        EXPECT_EQ(fs::exists(copy), !c.copy_removed);
        for (const fs::path& folder : folders) EXPECT_FALSE(fs::exists(folder)) << folder;
        // The link itself survives as well: neither the link nor the file behind it may go with
        // the book.
        EXPECT_TRUE(fs::exists(cache() / "link"));
    }

    // Nothing of a book on disk is no error either.
    auto bare = session().delete_book(other_);
    ASSERT_TRUE(bare) << bare.error().display();
    EXPECT_FALSE(*bare);
}

// --- Quiz speech and the quiz talk key -----------------------------------------------

TEST_F(StudyCommandsTest, AQuizHoldOpensOnceAndWaitsForItsTranscript) {
    // The hold passes through two slots. A press puts a new turn in quiz_hold_turn, the release
    // moves that turn to quiz_transcript_turn, and while either is filled another press opens
    // nothing.
    at(states::Narrating{});
    session().quiz_hold_down();  // not in quiz input mode
    EXPECT_EQ(probe().quiz_hold_turn(), std::nullopt);
    EXPECT_TRUE(probe().ui_events().empty());

    session().set_quiz_input(true);
    const auto answer_flag = probe().answer_cancel();
    // The second press without a release stands for a repeated key. It must neither send a second
    // listening event nor use up a turn, so the turn is the first one plus 1.
    session().quiz_hold_down();
    session().quiz_hold_down();
    EXPECT_EQ(only<UiEvent::QuizListening>(probe().ui_events()).size(), 1u);
    EXPECT_EQ(probe().quiz_hold_turn(), runtime::controller::kFirstQuizTurn + 1);
    // Opening the hold also cancels the answer speech that was current when the key went down.
    EXPECT_TRUE(answer_flag->load());

    session().quiz_hold_up();
    EXPECT_EQ(probe().quiz_hold_turn(), std::nullopt);
    EXPECT_EQ(probe().quiz_transcript_turn(), runtime::controller::kFirstQuizTurn + 1);
    // Refused until the tick has taken the transcript.
    session().quiz_hold_down();
    EXPECT_EQ(probe().quiz_hold_turn(), std::nullopt);
    EXPECT_EQ(only<UiEvent::QuizListening>(probe().ui_events()).size(), 1u);

    // Emptying the slot by hand does what the tick does when it takes the transcript. The next
    // hold gets the first turn plus 2, which shows that the refused press used no number.
    probe().quiz_transcript_turn().reset();
    session().quiz_hold_down();
    EXPECT_EQ(probe().quiz_hold_turn(), runtime::controller::kFirstQuizTurn + 2);
}

TEST_F(StudyCommandsTest, QuizInputArmsTheKeyUnlessAKeyIsBeingCaptured) {
    at(states::Loading{});
    // Quiz input is what arms the key here, while the machine is still in Loading.
    session().set_quiz_input(true);
    EXPECT_TRUE(key_armed());

    session().quiz_hold_down();
    probe().machine().state = states::Listening{};
    // Leaving quiz input in the middle of a hold drops the hold altogether: its turn is not moved
    // to the transcript slot, as a normal release would do.
    session().set_quiz_input(false);
    EXPECT_EQ(probe().quiz_hold_turn(), std::nullopt);
    EXPECT_EQ(probe().quiz_transcript_turn(), std::nullopt);
    // Listening belonged to the quiz hold: no question can be asked now.
    EXPECT_FALSE(key_armed());

    // Capture is switched on first, and the quiz mode that follows must not arm the key over it.
    session().set_hotkey_capture(true);
    session().set_quiz_input(true);
    EXPECT_FALSE(key_armed());
    EXPECT_FALSE(session().platform_hotkey_armed());
}

TEST_F(StudyCommandsTest, OnlyTheLatestQuizQuestionReports) {
    ASSERT_TRUE(session().speak_quiz_question("What do roots drink?", 1));
    // Taken after the first question has begun, so this is that question's own flag. The second
    // question raises it and continues with a fresh one, which is why the next two checks differ.
    const auto first_flag = probe().answer_cancel();
    ASSERT_TRUE(session().speak_quiz_question("Which tubes carry water up the stem?", 2));
    EXPECT_TRUE(first_flag->load());
    EXPECT_FALSE(probe().answer_cancel()->load());

    // Either outcome ends the wait, so a failed question shows up at once instead of after thirty
    // seconds.
    auto seen = tick_until(
        [](const std::vector<UiEvent>& events) {
            return !only<UiEvent::QuizSpeechFinished>(events).empty() ||
                   !only<UiEvent::QuizSpeechFailed>(events).empty();
        },
        30s);
    // The predicate is never true, so the session keeps ticking for the full half second. A late
    // report from the first question would arrive in this time and spoil the comparison with the
    // single entry {2}.
    const auto more = tick_until([](const auto&) { return false; }, 500ms);
    seen.insert(seen.end(), more.begin(), more.end());
    EXPECT_EQ(only<UiEvent::QuizSpeechFinished>(seen), (std::vector<UiEvent::QuizSpeechFinished>{{2}}));
    EXPECT_TRUE(only<UiEvent::QuizSpeechFailed>(seen).empty());

    // A stopped question says nothing more and reports nothing.
    ASSERT_TRUE(session().speak_quiz_question("Why do leaves need light to make their food?", 3));
    // The stop follows the request directly, so the question may still be in preparation. The 1.5
    // seconds of ticks after it give a stray report or clip time to appear.
    session().stop_quiz_speech();
    const auto stopped = tick_until([](const auto&) { return false; }, 1500ms);
    EXPECT_TRUE(only<UiEvent::QuizSpeechFinished>(stopped).empty());
    EXPECT_TRUE(only<UiEvent::QuizSpeechFailed>(stopped).empty());
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
}

// --- Voice and playback ------------------------------------------------------------

TEST_F(StudyCommandsTest, TheVoiceChangesOnlyToAKnownOtherVoice) {
    // Choosing the current voice succeeds but leaves no explicit mark. Writing one would matter,
    // because a stored voice counts at the next opening only when that mark is "1".
    ASSERT_TRUE(session().set_voice(session().voice()));
    EXPECT_EQ(setting("voice_explicit"), std::nullopt);

    auto unknown = session().set_voice("zz_nobody");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "Unknown voice");
    EXPECT_EQ(session().voice(), "af_heart");

    // While paused the change waits for the resume's reopen.
    at(states::Paused{session::machine::PausedFrom::Narration});
    // An unchanged session number shows that narration was not restarted behind the pause. The new
    // voice is stored at once, and only the reopening is put off, by way of reopen_on_resume.
    const std::uint64_t narration_session = probe().narration_session();
    ASSERT_TRUE(session().set_voice("bf_isabella"));
    EXPECT_EQ(session().voice(), "bf_isabella");
    EXPECT_EQ(setting("voice"), "bf_isabella");
    EXPECT_EQ(setting("voice_explicit"), "1");
    EXPECT_TRUE(probe().reopen_on_resume());
    EXPECT_EQ(probe().narration_session(), narration_session);
    EXPECT_EQ(session().playback_state(), "Paused(Narration)");
}

TEST_F(StudyCommandsTest, SpeedSpeechAndPreviewUseTheAnswerLane) {
    auto fast = session().set_speed(2.0f);
    ASSERT_FALSE(fast);
    EXPECT_EQ(fast.error().display(), "Speed must be between 0.9 and 1.5");
    EXPECT_TRUE(session().set_speed(1.2f));
    session().set_volume(0.8f);

    // Text made of blanks is accepted without an error, yet nothing is queued for it.
    ASSERT_TRUE(session().say_text(" \n\t "));
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
    ASSERT_TRUE(session().say_text("  Roots drink water.  "));
    EXPECT_TRUE(wait_for_started(audio::kAnswerLane, 5s));

    // The lane is emptied and the flush awaited, so the clip that starts next must be the preview
    // and not the sentence spoken before.
    probe().mixer().flush(audio::kAnswerLane);
    probe().mixer().wait_for_flush(audio::kAnswerLane);
    ASSERT_TRUE(session().preview_voice());
    EXPECT_TRUE(wait_for_started(audio::kAnswerLane, 15s));
    // Speaking and previewing do not move the machine, which no step of this test has taken out of
    // Idle.
    EXPECT_EQ(session().playback_state(), "Idle");
}

// --- The hold shortcut -------------------------------------------------------------

TEST_F(StudyCommandsTest, OnlyOneNamedKeyCanBecomeTheHoldShortcut) {
    at(states::Narrating{});
    struct Refused {
        std::uint32_t key;
        std::uint32_t second;
    };
    // 200 and 47 are in range but the shortcut cannot name them.
    for (const Refused& r : std::vector<Refused>{{0, 0}, {256, 0}, {120, 9}, {200, 0}, {47, 0}}) {
        // Every refused pair must leave both the key in use and the stored one at 120. In {120, 9}
        // the first key is fine and already in use; the second key alone is the reason to refuse.
        SCOPED_TRACE(fmt::format("{} {}", r.key, r.second));
        auto refused = session().rebind_hotkey(r.key, r.second);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "Choose one key for the hold shortcut.");
        EXPECT_EQ(session().talk_key(), 120u);
        EXPECT_EQ(setting("hotkey_vk"), "120");
    }
    // Each accepted key replaces the one before, in use and in the library. It is armed at once,
    // since the machine is narrating with a position and no timer.
    for (std::uint32_t key : {65u, 32u, 131u}) {
        ASSERT_TRUE(session().rebind_hotkey(key, 0));
        EXPECT_EQ(session().talk_key(), key);
        EXPECT_EQ(setting("hotkey_vk"), std::to_string(key));
        EXPECT_EQ(setting("hotkey_vk2"), "0");
        EXPECT_TRUE(key_armed());
    }
}

// Two views are checked for every row, the session's own answer and the state of the talk key,
// because a rule that was computed but not passed on to the key would otherwise go unnoticed.
TEST_F(StudyCommandsTest, TheKeyIsArmedByTheRule) {
    struct Case {
        const char* name;
        session::machine::State state;
        bool position;
        bool timer;
        bool quiz_input;
        bool capture;
        bool armed;
    };
    // The rows differ in what blocks the key: a pending timer disarms it during narration, and
    // capturing a new key wins over quiz input, although quiz input would arm it.
    const std::vector<Case> cases = {
        {"listening", states::Listening{}, true, false, false, false, true},
        {"narrating with a timer", states::Narrating{}, true, true, false, false, false},
        {"narrating", states::Narrating{}, true, false, false, false, true},
        {"capturing in quiz input", states::Narrating{}, true, false, true, true, false},
        {"idle without a position", states::Idle{}, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        at(c.state);
        // at() sets a position and clears the timer, so each row removes or adds what it needs
        // afterwards. The quiz input mode is not reset by at() and is therefore written in every
        // row.
        if (!c.position) probe().machine().position.reset();
        if (c.timer) probe().machine().timer = 5;
        probe().quiz_input() = c.quiz_input;
        // Comes last because the position, timer and quiz mode were set through the probe,
        // directly and without a command; the checks below read the arming after this call.
        session().set_hotkey_capture(c.capture);
        EXPECT_EQ(session().platform_hotkey_armed(), c.armed);
        EXPECT_EQ(key_armed(), c.armed);
    }
    // The shortcut's press reaches the session through the key state.
    at(states::Narrating{});
    // Capture has to be off, or the key would stay disarmed and the press below would not be
    // taken.
    session().set_hotkey_capture(false);
    session().inject_platform_hotkey(true);
    (void)tick_until([](const auto&) { return true; }, 100ms);
    EXPECT_TRUE(std::holds_alternative<states::Ducked>(probe().machine().state));
    session().inject_platform_hotkey(false);
}

// A release taken by the same tick as the duck delay's timer, as a busy
// machine's late tick takes them: a key held past the delay asks, a tap
// shorter than it goes back to the narration.
TEST_F(StudyCommandsTest, AHoldPastTheDuckDelayAsksWhicheverTheTickTakesFirst) {
    struct Case {
        const char* name;
        std::chrono::milliseconds held;
        bool asks;
    };
    for (const Case& c : {Case{"held", 400ms, true}, Case{"tapped", 0ms, false}}) {
        SCOPED_TRACE(c.name);
        at(states::Narrating{});
        probe().study_style() = 2;
        session().set_hotkey_capture(false);
        session().inject_platform_hotkey(true);
        // This tick takes the press alone and ducks the narration, which starts the delay that the
        // test is about.
        auto pressed = session().tick();
        ASSERT_TRUE(pressed) << pressed.error().display();
        ASSERT_TRUE(std::holds_alternative<states::Ducked>(probe().machine().state));
        // No tick runs during the sleep. After 400 ms the expired delay and the release both wait
        // for the one tick below, while the tap reaches that tick with the delay still running.
        std::this_thread::sleep_for(c.held);
        session().inject_platform_hotkey(false);
        auto released = session().tick();
        ASSERT_TRUE(released) << released.error().display();
        // The outcome follows the time the key was held: the long hold ends in Answering although
        // its release came in the same tick as the timer, and the tap returns to Narrating.
        if (c.asks) EXPECT_TRUE(std::holds_alternative<states::Answering>(probe().machine().state));
        else EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
    }
}

// --- Opening, pages and styles -------------------------------------------------------

TEST_F(StudyCommandsTest, ReopeningABookStartsItsSessionAfresh) {
    // Stored while no book is open; the voice takes the language up when the book is opened
    // further down.
    ASSERT_TRUE(session().set_book_language(book_, "es"));  // not open: nothing stops
    at(states::Narrating{});
    probe().exchanges().append("What is a root?", "The part below ground.");
    auto job = std::make_shared<std::atomic<bool>>(false);
    probe().job_flags().put(5, job);
    const auto flag = probe().narration_cancel();
    const std::uint64_t narration_session = probe().narration_session();
    queue_clip(audio::kNarrationLane, 3.0);

    ASSERT_TRUE(session().open_book_range(book_, runtime::narration::PageSpan{5, 9}));
    EXPECT_TRUE(flag->load());
    // The old flag is raised and the current one is not: the new session has its own flag, so
    // cancelling the old work cannot stop the new narration.
    EXPECT_FALSE(probe().narration_cancel()->load());
    EXPECT_TRUE(job->load());
    EXPECT_EQ(probe().job_flags().size(), 0u);
    EXPECT_TRUE(probe().exchanges().exchanges().empty());
    EXPECT_GT(probe().narration_session(), narration_session);
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 0u);
    EXPECT_EQ(probe().page_range(), (runtime::narration::PageSpan{5, 9}));
    // Reading starts at the first page of the requested range, sentence 0, and not at page 4,
    // where at() had put the machine.
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{5, 0}));
    EXPECT_EQ(probe().voice().language(), "es");
    // Only the first event is fixed here: the old progress line is cleared before anything else is
    // reported.
    EXPECT_EQ(probe().ui_events().front(), UiEvent(UiEvent::Progress{"", false}));
    // Not analysed yet: the opening analyses it first.
    EXPECT_TRUE(std::holds_alternative<states::Analysing>(probe().machine().state));
    EXPECT_TRUE(probe().with_store([&](store::Store& s) { return s.book(book_).value()->last_activity; }));

    // No book has this id, so opening it must return an error.
    auto missing = session().open_book_range(424242, std::nullopt);
    ASSERT_FALSE(missing);
}

TEST_F(StudyCommandsTest, SeekingChecksThePageThenReopensFromIt) {
    // at() has not run yet, so no book is active and the page number is not what gets refused.
    auto closed = session().seek_book_page(3);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().display(), "Open a book first.");

    at(states::Narrating{});
    // 41 is one past the last page and 0 one before the first. The checks after the loop show that
    // a refused seek neither saves a position nor leaves Narrating.
    for (std::int64_t page : {0, -1, 41}) {
        auto outside = session().seek_book_page(page);
        ASSERT_FALSE(outside);
        EXPECT_EQ(outside.error().display(), "Page is outside this book");
    }
    EXPECT_EQ(saved_position(book_), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));

    ASSERT_TRUE(session().seek_book_page(7));
    auto saved = saved_position(book_);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->page_ordinal, 7);
    EXPECT_EQ(saved->sentence_index, 0);
    // The range runs from the sought page to the end of the book, so seeking to 7 in forty pages
    // gives 7 to 40.
    EXPECT_EQ(probe().page_range(), (runtime::narration::PageSpan{7, 40}));
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{7, 0}));

    // An active id without a book behind it gets another message than having no book open at all.
    probe().active_book() = 424242;
    auto gone = session().seek_book_page(3);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().display(), "Book not found");
}

TEST_F(StudyCommandsTest, AStyleChosenWhileStudyingIsStoredAndTheBookReopensAtThePage) {
    auto closed = session().choose_mode_at(2, 5);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().display(), "Open a book first.");

    // Reads the style from the library on each call, so the checks see what was stored and not a
    // value held by the session.
    auto mode = [&] { return probe().with_store([&](store::Store& s) { return s.book(book_).value()->mode; }); };
    at(states::Narrating{});
    // Casual is kept as the brief style; a page past the end opens the last.
    ASSERT_TRUE(session().choose_mode_at(3, 50));
    // Style 3 is stored under the brief name. Page 50 is brought back to 40, the last page, and
    // since the range runs to the end it holds that page alone.
    EXPECT_EQ(mode(), "brief_page_v3");
    EXPECT_EQ(probe().page_range(), (runtime::narration::PageSpan{40, 40}));
    EXPECT_EQ(saved_position(book_)->page_ordinal, 40);

    // Without a page the first lesson is the start.
    at(states::Narrating{});
    // The first chapter begins on page 3, so the two pages of front matter are skipped when no
    // page is given.
    ASSERT_TRUE(session().choose_mode_at(2, std::nullopt));
    EXPECT_EQ(mode(), "detailed_page_v1");
    EXPECT_EQ(probe().page_range(), (runtime::narration::PageSpan{3, 40}));
    EXPECT_EQ(saved_position(book_)->page_ordinal, 3);

    // A book without pages has nowhere to start.
    store_test::RawDb(db_path()).exec(fmt::format("DELETE FROM page WHERE book_id={}", other_));
    // Only the active book and the state are changed; the machine's position still belongs to the
    // first book. With its pages deleted, the other book has no page to clamp to, so even page 1
    // is refused.
    probe().active_book() = other_;
    probe().machine().state = states::Narrating{};
    auto empty = session().choose_mode_at(2, 1);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().display(), "Page is outside this book");
}

TEST_F(StudyCommandsTest, TheStyleQuestionIsAnsweredAtTheFirstLessonOrTheGivenPage) {
    at(states::AwaitingMode{});
    probe().reading_position() = runtime::controller::ReadingPosition{1, 0};
    // Page 1 is front matter, so the answer moves on to the first lesson on page 3. The second
    // half gives page 9, which lies past that start and is kept.
    ASSERT_TRUE(session().choose_mode_at(2, 1));
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{3, 0}));
    EXPECT_EQ(probe().with_store([&](store::Store& s) { return s.book(book_).value()->mode; }), "detailed_page_v1");
    EXPECT_FALSE(std::holds_alternative<states::AwaitingMode>(probe().machine().state));

    at(states::AwaitingMode{});
    ASSERT_TRUE(session().choose_mode_at(2, 9));
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{9, 0}));
}

// --- Language, position and exercise choice ------------------------------------------

TEST_F(StudyCommandsTest, OnlyTheFiveNarrationLanguagesAreTaken) {
    at(states::Narrating{});
    // The match is exact: "EN" fails on its case and "auto " on the trailing space, and an empty
    // text does not stand for the default.
    for (const char* language : {"de", "EN", "", "auto "}) {
        auto refused = session().set_book_language(book_, language);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().display(), "Unsupported narration language");
    }
    // The stored preference ("auto") again: nothing happens, not even a pause.
    ASSERT_TRUE(session().set_book_language(book_, "auto"));
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
    EXPECT_FALSE(probe().reopen_on_resume());

    // Another book's language changes without touching the session.
    ASSERT_TRUE(session().set_book_language(other_, "fr"));
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
    EXPECT_EQ(probe().with_store([&](store::Store& s) { return s.output_language(other_).value(); }), "fr");
    // The other book now has "fr" stored, but the voice goes on in the open book's language.
    EXPECT_EQ(probe().voice().language(), "en");
}

TEST_F(StudyCommandsTest, ANewLanguageForTheOpenBookPausesAndRestartsItsPage) {
    at(states::Narrating{});
    // The saved place differs from the machine's: page 12, sentence 30, against page 4. The checks
    // below can therefore tell that the restart takes its page from the saved position and goes
    // back to sentence 0.
    probe().with_store([&](store::Store& s) { ASSERT_TRUE(s.save_position(book_, 12, 30)); });
    const std::uint64_t narration_session = probe().narration_session();
    const auto answer_flag = probe().answer_cancel();
    queue_clip(audio::kNarrationLane, 3.0);

    ASSERT_TRUE(session().set_book_language(book_, "es"));
    EXPECT_EQ(probe().machine().state, session::machine::State(states::Paused{session::machine::PausedFrom::Narration}));
    EXPECT_TRUE(probe().reopen_on_resume());
    EXPECT_TRUE(answer_flag->load());
    // The session number rises and the lane is emptied, so speech made in the old language is
    // neither kept in the queue nor taken for part of the new session.
    EXPECT_GT(probe().narration_session(), narration_session);
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 0u);
    auto saved = saved_position(book_);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->page_ordinal, 12);
    EXPECT_EQ(saved->sentence_index, 0);
    EXPECT_EQ(probe().voice().language(), "es");

    // The resume opens the book again instead of playing the old audio.
    ASSERT_TRUE(session().resume());
    // The mark is used up by this resume, so a later pause and resume does not reopen the book
    // once more.
    EXPECT_FALSE(probe().reopen_on_resume());
    EXPECT_TRUE(std::holds_alternative<states::Analysing>(probe().machine().state));
    // The book reopens at the page saved when the language changed, from its first sentence.
    EXPECT_EQ(probe().reading_position(), (runtime::controller::ReadingPosition{12, 0}));
}

TEST_F(StudyCommandsTest, AnnouncedPositionsAreClampedAndBlankTextClearsTheAnnouncement) {
    at(states::Narrating{});
    probe().set_announcement("From page six.");
    // Page 0 becomes 1 and sentence -3 becomes 0, and the clamped values go both to the announced
    // position and to the library. The blank text removes the earlier announcement instead of
    // replacing it with spaces.
    ASSERT_TRUE(session().set_position_announce(book_, 0, -3, std::string(" \t ")));
    EXPECT_EQ(probe().announcement(), std::nullopt);
    auto announced = probe().announced_position();
    ASSERT_TRUE(announced);
    EXPECT_EQ(announced->book_id, book_);
    EXPECT_EQ(announced->page, 1);
    EXPECT_EQ(announced->sentence_index, 0);
    auto saved = saved_position(book_);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->page_ordinal, 1);
    EXPECT_EQ(saved->sentence_index, 0);
    EXPECT_TRUE(probe().position_moved());

    // Cleared by hand so that the second call can be judged on its own.
    probe().position_moved() = false;
    ASSERT_TRUE(session().set_position_announce(other_, 2, 1, std::string("Going on from page two.")));
    EXPECT_EQ(probe().announcement(), "Going on from page two.");
    // The announcement text is taken for any book, but the move is flagged for the open book and
    // not for the other one.
    EXPECT_FALSE(probe().position_moved());
}

TEST_F(StudyCommandsTest, AnExerciseChoiceAnswersOnlyAPendingOffer) {
    at(states::Narrating{});
    // With no offer pending the choice is accepted and has no effect, so it need not be treated as
    // an error by the caller.
    ASSERT_TRUE(session().choose_chapter_exercise(true));
    EXPECT_TRUE(probe().ui_events().empty());

    // The offer names the last page of chapter 1 and the first page of chapter 2, as the ranges
    // given at import have them.
    probe().exercise_offer() = runtime::controller::ExerciseOffer{book_, 20, 21};
    probe().cue_playing() = true;
    const auto generation = probe().generation();
    const auto flag = probe().narration_cancel();
    queue_clip(audio::kAnswerLane, 3.0);
    // Declining is an answer as well: it sends the event with false, uses up the offer, raises the
    // generation by one and silences the cue on the answer lane.
    ASSERT_TRUE(session().choose_chapter_exercise(false));
    EXPECT_EQ(probe().ui_events(), (std::vector<UiEvent>{UiEvent::ExerciseChoice{book_, 20, 21, false}}));
    EXPECT_EQ(probe().exercise_offer(), std::nullopt);
    EXPECT_EQ(probe().generation(), generation + 1);
    EXPECT_FALSE(probe().cue_playing());
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
}

}  // namespace study_commands_test
