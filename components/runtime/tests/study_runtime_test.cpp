// The study session on real parts: a library file with a book, a private
// PulseAudio server whose null sink is the output and whose monitor is the
// microphone, the stand-in voice and recogniser run through the real ONNX
// Runtime and sherpa-onnx, and a loopback tutor. Tests set the machine and
// fields through the probe, then open the session's own doors (dispatch,
// execute, the controls) and watch the mixer, the library, the worker
// channel and the flags.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "audio/lanes.h"
#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "input/hotkey.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime/controller/last_transcript.h"
#include "runtime/controller/study_runtime.h"
#include "runtime/controller/study_style_rules.h"
#include "runtime/tests/support/opened_runtime.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/tests/store_test_util.h"
#include "stt/tests/fixtures.h"
#include "tts/tts.h"

namespace runtime::controller {

// The tests' window on the session's fields.
struct StudyRuntimeProbe {
    // Binds by reference, so the accessors that return references let a test write straight into
    // the live session, past its controls. Nothing reacts to such a write until an effect, an
    // event or a control next reads the field.
    explicit StudyRuntimeProbe(StudyRuntime& runtime) : r(runtime) {}
    StudyRuntime& r;

    session::machine::Machine& machine() { return r.machine_; }
    std::optional<std::int64_t>& active_book() { return r.open_book_.book_id_; }
    std::optional<ReadingPosition>& reading_position() { return r.open_book_.position_; }
    std::optional<narration::PageSpan>& page_range() { return r.open_book_.range_; }
    std::uint8_t& study_style() { return r.open_book_.style_; }
    std::uint64_t generation() const { return r.generation_; }
    bool& cue_playing() { return r.cue_playing_; }
    bool& quiz_input() { return r.talk_turns_.quiz_input_; }
    bool& hotkey_capture() { return r.hotkey_capture_; }
    bool& page_preparing() { return r.narration_feed_.page_preparing_; }
    bool& reopen_on_resume() { return r.open_book_.reopen_on_resume_; }
    bool position_moved() const { return r.open_book_.position_moved_; }
    std::uint32_t hotkey_vk() const { return r.hotkey_vk_; }
    std::uint32_t hotkey_vk2() const { return r.hotkey_vk2_; }
    // Handed back by value: a test can keep the flag it saw before an action and afterwards tell
    // two outcomes apart. A flag that was only set still compares equal to the current one, while
    // a replaced flag compares unequal and the old one can still be read.
    CancelFlag narration_cancel() const { return r.narration_cancel_; }
    CancelFlag answer_cancel() const { return r.answer_cancel_; }
    JobFlags& job_flags() { return *r.job_flags_; }
    audio::Mixer& mixer() { return *r.mixer_; }
    tts::Tts& voice() { return *r.voice_; }
    input::macos::Hotkey& talk_key() { return *r.talk_key_; }
    std::vector<UiEvent>& ui_events() { return r.ui_events_; }
    std::size_t worker_handles() const { return r.worker_threads_.size(); }
    bool recognition_running() const { return r.recognition_running_->load(); }
    // The announcement has its own mutex in the session, so the probe takes the same lock to write
    // and to read it. The text is moved in while the lock is held.
    void set_announcement(std::string text) {
        common::MutexLock lock(r.open_book_.announcement_mutex_);
        r.open_book_.announcement_ = std::move(text);
    }
    // Returns a copy made under the lock, since a reference would be read after the lock had been
    // released.
    std::optional<std::string> announcement() {
        common::MutexLock lock(r.open_book_.announcement_mutex_);
        return r.open_book_.announcement_;
    }
    // Receiving takes the message off the worker channel, so each one can be seen once. An empty
    // result means that nothing arrived within the timeout.
    std::optional<WorkerMsg> next_message(std::chrono::milliseconds timeout) {
        return r.worker_receiver_.recv_for(timeout);
    }
    std::uint64_t narration_session() const { return r.narration_->session(); }
};

}  // namespace runtime::controller

namespace study_runtime_test {

using namespace std::chrono_literals;
using runtime::controller::RuntimeConfig;
using runtime::controller::StudyRuntime;
using runtime::controller::StudyRuntimeProbe;
using runtime::controller::UiEvent;
using runtime::controller::WorkerMsg;
namespace events = session::machine::events;
namespace effects = session::machine::effects;
namespace states = session::machine::states;
namespace worker_msgs = runtime::controller::worker_msgs;

// Ordinals count from 1, so the page with ordinal 5 is entry 4. The first four pages are front
// matter and the lesson begins at page 5; the tests of generation and of preparing ahead depend on
// that split and on there being eight pages.
const std::vector<std::string> kPages = {
    "Contents. Preface. About this book.",
    "Acknowledgements and rights.",
    "A short note for teachers.",
    "How to use this book.",
    "Chapter 1. Plants drink water through their roots and lose it through their leaves.",
    "Water moves up the stem in thin tubes called xylem.",
    "Leaves make food from light, water and air.",
    "Roots hold the soil and store food for the plant.",
};

class StudyRuntimeTest : public runtime::testing::OpenedRuntimeTest {
protected:
    // The import has to come before the reset, because it needs the fixture's store. The chapter
    // entry spans pages 5 to 8, and this is what lets a search for the first lesson land on page 5
    // rather than page 1.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenedRuntimeTest::SetUp());
        book_ = import("plants", kPages, {{"chapter", "Plants and water", 5, 8}}, "Plants");
        // The session opens the file with recovery on its own connection.
        store_.reset();
    }

    // Separate from SetUp so that a test can first write settings, or choose a broken sound server
    // or model folder, and then open. The probe is made only once a runtime exists to refer to.
    void open() {
        ASSERT_NO_FATAL_FAILURE(open_runtime());
        probe_.emplace(*runtime_);
    }

    // Usable only after open() has succeeded: until then the optional is empty and must not be
    // dereferenced.
    StudyRuntimeProbe& probe() { return *probe_; }

    // Reads through a fresh connection, so the answer is what has reached the library file and not
    // what the session holds in memory.
    std::optional<std::string> setting(const std::string& key) {
        auto library = store::Store::open_connection(db_path());
        EXPECT_TRUE(library);
        return library->setting(key).value();
    }

    // A session narrating the book's page 5, with no timer pending.
    void narrating(std::uint64_t turn = 3) {
        // The fields are set directly instead of through events, so no effect runs and no audio or
        // worker starts. Only the machine's position is set: the session's own reading position
        // and study style stay as they were, which is why several tests below expect a move to
        // page 2 or a missing-style error.
        auto& m = probe().machine();
        m.state = states::Narrating{};
        m.turn = turn;
        // A pending timer changes what a talk press does, so a test that wants one sets it after
        // calling this.
        m.timer.reset();
        m.position = session::types::Position{book_, page_id(5), page_id(5), 0};
        probe().active_book() = book_;
    }

    // Turns a page ordinal into the library's row id, which is what the machine's positions carry.
    // It relies on the pages being listed in ordinal order: ordinal 5 reads index 4, and an
    // ordinal outside the book makes at() throw.
    std::int64_t page_id(std::int64_t ordinal) {
        auto library = store::Store::open_connection(db_path());
        auto pages = library->pages(book_);
        return pages->at(static_cast<std::size_t>(ordinal - 1)).id;
    }

    // Queues a clip of `seconds` of a quiet tone on the lane.
    void queue_clip(std::uint8_t lane, double seconds) {
        runtime::testing::queue_clip(probe().mixer(), lane, seconds);
    }

    // A flush is carried out at the next device callback, which a loaded
    // machine can hold back past the mixer's own short wait.
    void wait_for_flush(std::uint8_t lane) {
        // Gives no verdict of its own. If the flush has still not happened after twenty waits, the
        // caller's next check on the lane is the one to fail.
        for (int i = 0; i < 20; ++i) probe().mixer().wait_for_flush(lane);
    }

    // Waits for a clip to start playing on the lane; the events seen go to `seen`.
    bool wait_for_started(std::uint8_t lane, std::chrono::milliseconds timeout,
                          std::vector<audio::AudioEvent>* seen = nullptr) {
        // Waiting uses up the mixer's events, so a test that also cares about a later or
        // neighbouring event must pass `seen` or lose it.
        return runtime::testing::wait_for_started(probe().mixer(), lane, timeout, seen);
    }

    // The next state-machine event a worker sent, skipping other messages.
    std::optional<worker_msgs::Event> next_event(std::chrono::milliseconds timeout) {
        // Waits in slices of 20 ms so that messages of other kinds do not end the search; they are
        // dropped for good. The deadline is tested between slices, so the call can overrun the
        // timeout by about one slice. An empty result also serves as the proof that no event was
        // sent.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto message = probe().next_message(20ms);
            if (!message) continue;
            if (auto* event = std::get_if<worker_msgs::Event>(&*message)) return *event;
        }
        return std::nullopt;
    }

    // Whether the talk key takes a press now.
    bool key_armed() { return runtime::testing::key_armed(probe().talk_key()); }

    // Empty until open(), because the probe needs a runtime to refer to.
    std::optional<StudyRuntimeProbe> probe_;
    std::int64_t book_ = 0;
};

// --- Opening ------------------------------------------------------------------------

TEST_F(StudyRuntimeTest, AFreshLibraryOpensWithTheDefaultVoiceAndKey) {
    open();
    EXPECT_EQ(probe().voice().voice(), "af_heart");
    EXPECT_EQ(probe().hotkey_vk(), 120u);
    EXPECT_EQ(probe().hotkey_vk2(), 0u);
    // From here the file is checked as well as the session: opening an untouched library writes
    // the defaults back, so the next opening finds them stored.
    EXPECT_EQ(setting("voice"), "af_heart");
    EXPECT_EQ(setting("tts_model_id"), "morvane-v1.3");
    EXPECT_EQ(setting("hotkey_vk"), "120");
    EXPECT_EQ(setting("single_hold_key_v1"), "1");
    EXPECT_EQ(setting("hotkey_vk2"), "0");
    EXPECT_TRUE(probe().recognition_running());
    EXPECT_EQ(std::get_if<states::Idle>(&probe().machine().state) != nullptr, true);
    EXPECT_EQ(probe().study_style(), runtime::controller::kNoStudyStyle);
}

// The counterpart of the fresh library: values already stored must survive the opening instead of
// being replaced by the defaults.
TEST_F(StudyRuntimeTest, AChosenVoiceAndKeyAreKept) {
    {
        // The inner scope closes this connection before the session opens the same file.
        auto library = store::Store::open_connection(db_path());
        ASSERT_TRUE(library->set_setting("voice_explicit", "1"));
        ASSERT_TRUE(library->set_setting("voice", "bf_isabella"));
        ASSERT_TRUE(library->set_setting("single_hold_key_v1", "1"));
        // The plus sign is deliberate. The text must parse to 65, and the stored value must still
        // read "+65" afterwards, which shows that opening does not rewrite a key it could use.
        ASSERT_TRUE(library->set_setting("hotkey_vk", "+65"));
    }
    open();
    EXPECT_EQ(probe().voice().voice(), "bf_isabella");
    EXPECT_EQ(probe().hotkey_vk(), 65u);
    EXPECT_EQ(setting("hotkey_vk"), "+65");
}

TEST_F(StudyRuntimeTest, TheVoicesErrorWinsWhenBothEnginesFail) {
    // A working sound server keeps audio out of the question, so the two missing model folders are
    // the faults left to report.
    pulse_ = std::make_unique<test_support::PulseServer>();
    RuntimeConfig c = config();
    c.tts_model_dir = (dir_.path() / "no-voice").string();
    c.stt_model_dir = (dir_.path() / "no-recogniser").string();
    auto opened = StudyRuntime::open(c);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().display().find("Could not load narrator voice"), std::string::npos)
        << opened.error().display();
}

// The settings are written before the output is opened and are not rolled back when that step
// fails, so they can be read from the file although no session came into being.
TEST_F(StudyRuntimeTest, AFailingStepKeepsTheSettingsWritten) {
    // A sound server without any device: the output cannot open.
    pulse_ = std::make_unique<test_support::PulseServer>(false);
    auto opened = StudyRuntime::open(config());
    ASSERT_FALSE(opened);
    // rfind with position 0 matches at the start alone, so this asks whether the message begins
    // with the text; more detail may follow it.
    EXPECT_EQ(opened.error().display().rfind("no output device", 0), 0u) << opened.error().display();
    EXPECT_EQ(setting("voice"), "af_heart");
    EXPECT_EQ(setting("hotkey_vk2"), "0");
}

// --- Dispatch -----------------------------------------------------------------------

TEST_F(StudyRuntimeTest, ATalkPressSilencesEverythingBeforeListening) {
    open();
    narrating(3);
    auto job = std::make_shared<std::atomic<bool>>(false);
    // Filed under turn 2 while the machine is at turn 3: the press has to stop jobs left from
    // earlier turns too, not just the current one.
    probe().job_flags().put(2, job);
    // The flags are kept from before the press, because afterwards the probe returns their
    // replacements.
    const auto narration_flag = probe().narration_cancel();
    const auto answer_flag = probe().answer_cancel();
    const auto generation = probe().generation();
    probe().cue_playing() = true;
    // Three seconds is far longer than the checks take, so an empty answer lane below means the
    // clip was cut and not that it played to its end.
    queue_clip(audio::kAnswerLane, 3.0);

    ASSERT_TRUE(runtime_->hold_down());

    EXPECT_EQ(probe().generation(), generation + 1);
    EXPECT_FALSE(probe().cue_playing());
    EXPECT_TRUE(narration_flag->load());
    EXPECT_TRUE(answer_flag->load());
    // Setting the old flag stops the work that holds it, and a new unset flag takes its place.
    // Were the old one kept, narration or an answer started after the press would find itself
    // cancelled from the outset.
    EXPECT_NE(probe().narration_cancel(), narration_flag);
    EXPECT_NE(probe().answer_cancel(), answer_flag);
    EXPECT_FALSE(probe().narration_cancel()->load());
    EXPECT_FALSE(probe().answer_cancel()->load());
    EXPECT_TRUE(job->load());
    // The job is told to stop but its entry stays in the table; cancelling and removing are
    // separate matters.
    EXPECT_EQ(probe().job_flags().size(), 1u);
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
    // The narration lane is held: a clip queued now does not play.
    queue_clip(audio::kNarrationLane, 0.05);
    // The clip lasts 50 ms and the wait 300 ms, so a lane that was running would have emptied by
    // now. A count of 1 therefore shows that it is held.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 1u);
    // The machine ducked and listens for the new turn, and the key stays armed.
    EXPECT_TRUE(std::holds_alternative<states::Ducked>(probe().machine().state));
    EXPECT_EQ(probe().machine().turn, 4u);
    EXPECT_TRUE(key_armed());
}

TEST_F(StudyRuntimeTest, ATalkPressDuringTheSettleTimerOnlyRaisesTheGeneration) {
    open();
    narrating(3);
    // With a settle timer pending for turn 3 the press is not accepted. The generation still
    // rises, but flags, audio and state stay untouched, and the key is left disarmed.
    probe().machine().timer = 3;
    const auto narration_flag = probe().narration_cancel();
    const auto answer_flag = probe().answer_cancel();
    const auto generation = probe().generation();
    queue_clip(audio::kAnswerLane, 3.0);

    ASSERT_TRUE(runtime_->hold_down());

    EXPECT_EQ(probe().generation(), generation + 1);
    EXPECT_EQ(probe().narration_cancel(), narration_flag);
    EXPECT_EQ(probe().answer_cancel(), answer_flag);
    EXPECT_FALSE(narration_flag->load());
    EXPECT_FALSE(answer_flag->load());
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 1u);
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
    EXPECT_FALSE(key_armed());
}

TEST_F(StudyRuntimeTest, TheTalkKeyIsArmedExactlyWhenAPressWouldCount) {
    open();
    // One row sets every input the arming depends on, so no row leans on what the one before it
    // left behind.
    struct Case {
        const char* name;
        session::machine::State state;
        bool position;
        bool quiz_input;
        bool capture;
        bool armed;
    };
    // Read together, the rows give the rule. A position arms the key in the listed idle, ducked,
    // listening and paused states; quiz input arms it even while loading and without a position;
    // capturing a new key disarms it even when both of the others would arm it.
    const std::vector<Case> cases = {
        {"idle without a position", states::Idle{}, false, false, false, false},
        {"idle with a position", states::Idle{}, true, false, false, true},
        {"loading", states::Loading{}, false, false, false, false},
        {"ducked", states::Ducked{}, true, false, false, true},
        {"listening", states::Listening{}, true, false, false, true},
        {"paused narration", states::Paused{session::machine::PausedFrom::Narration}, true, false, false, true},
        {"quiz input while loading", states::Loading{}, false, true, false, true},
        {"capturing a key in quiz input", states::Narrating{}, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = probe().machine();
        m.state = c.state;
        // Cleared for each row because a pending timer would itself disarm the key and hide the
        // input under test.
        m.timer.reset();
        m.position.reset();
        // What counts here is whether a position is present; the page ids are placeholders that
        // are not looked up.
        if (c.position) m.position = session::types::Position{book_, 1, 1, 0};
        probe().quiz_input() = c.quiz_input;
        probe().hotkey_capture() = c.capture;
        // An event no state takes: only the re-arming happens.
        ASSERT_TRUE(runtime_->dispatch(events::NarrationStalled{}));
        EXPECT_EQ(key_armed(), c.armed);
    }
}

// Effects run in order and stop at the first error. What an earlier effect has changed stays
// changed, and the later ones do not run.
TEST_F(StudyRuntimeTest, TheFirstFailingEffectEndsTheList) {
    open();
    // A skip request while answering: Unduck, Orient(skip), StartSettleTimer.
    narrating(6);
    probe().machine().state = states::Answering{};
    const std::size_t handles = probe().worker_handles();

    // The transcript carries turn 6, the turn set by narrating(6), so it belongs to the
    // conversation in progress.
    auto done = runtime_->dispatch(events::Transcript{{"skip this", answer::Intent::Skip}, 6});

    // Orient moved the position and then, resuming, asked for narration at
    // it, which cannot start without a study style.
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().display(), "no narration mode selected");
    ASSERT_TRUE(probe().reading_position());
    // The machine's position is on page 5, yet the skip lands on page 2: it counts from the
    // session's reading position, which narrating() leaves unset.
    EXPECT_EQ(*probe().reading_position(), (runtime::controller::ReadingPosition{2, 0}));
    // The settle timer was never started.
    EXPECT_EQ(probe().worker_handles(), handles);
    // No timer event within 700 ms backs up the handle count: nothing was started that could
    // report later.
    EXPECT_EQ(next_event(700ms), std::nullopt);
}

// --- Effects ------------------------------------------------------------------------

TEST_F(StudyRuntimeTest, SetModeStoresTheKeptStyleAndVoicesIt) {
    open();
    probe().active_book() = book_;
    using tts::expressive::Emotion;
    struct Case {
        std::uint8_t chosen;
        std::string stored;
        std::uint8_t kept;
        Emotion emotion;
    };
    // The first row is the odd one: style 3 is chosen, but style 0 is kept and the brief style's
    // name is stored. The other four keep the number they were given. The rows share one session,
    // so each must overwrite the style and name left by the row before.
    const std::vector<Case> cases = {
        {3, "brief_page_v3", 0, Emotion::WarmTeacher},     {9, "revision_v1", 9, Emotion::Happy},
        {1, "story_retelling_v2", 1, Emotion::FriendlyNarrator}, {11, "analogy_breakdown_v1", 11, Emotion::FriendlyNarrator},
        {2, "detailed_page_v1", 2, Emotion::WarmTeacher},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(runtime_->execute(effects::SetMode{c.chosen}));
        auto library = store::Store::open_connection(db_path());
        EXPECT_EQ(library->book(book_).value()->mode, c.stored);
        EXPECT_EQ(probe().study_style(), c.kept);
        EXPECT_EQ(probe().voice().emotion(), c.emotion);
    }
    probe().active_book().reset();
    // The style is stored with the book, so without an active book the effect reports an error
    // instead of keeping the choice in memory alone.
    auto refused = runtime_->execute(effects::SetMode{2});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "no active book");
}

TEST_F(StudyRuntimeTest, GenerateStartsAtTheFirstLesson) {
    open();
    probe().active_book() = book_;
    // A book alone is not enough: narration cannot be asked for until a style has been set.
    auto missing = runtime_->execute(effects::Generate{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "no narration mode selected");

    probe().study_style() = 2;  // detailed
    // The range stops exactly where the lesson starts. Generation moves from page 1 to page 5, and
    // 5 - 5 leaves no page ahead, so the single new worker counted below is not one preparing
    // later pages.
    probe().page_range() = runtime::narration::PageSpan{1, 5};
    probe().reading_position() = runtime::controller::ReadingPosition{1, 0};
    const std::size_t handles = probe().worker_handles();
    ASSERT_TRUE(runtime_->execute(effects::Generate{}));
    ASSERT_TRUE(probe().reading_position());
    EXPECT_EQ(*probe().reading_position(), (runtime::controller::ReadingPosition{5, 0}));
    EXPECT_EQ(probe().worker_handles(), handles + 1);
    // The range ends at the lesson's first page: nothing to prepare ahead.
    EXPECT_EQ(runtime::controller::preparation_lookahead(answer::prompts::Mode::Detailed, 5,
                                                         runtime::narration::PageSpan{1, 5}),
              0u);

    // Past the first page no lesson search is made.
    probe().reading_position() = runtime::controller::ReadingPosition{3, 2};
    ASSERT_TRUE(runtime_->execute(effects::Generate{}));
    // Page 3 is still front matter, so a search would have moved the position to page 5. Both the
    // page and sentence 2 are kept, as a reader who has moved past the first page is taken at
    // their place.
    EXPECT_EQ(*probe().reading_position(), (runtime::controller::ReadingPosition{3, 2}));
}

TEST_F(StudyRuntimeTest, TimersReportTheirTurn) {
    open();
    probe().active_book() = book_;
    // The timer runs on a worker and reports through the channel. The turn comes back unchanged,
    // with the book and the narration session beside it, so the receiver can tell which situation
    // the timer was started for.
    ASSERT_TRUE(runtime_->execute(effects::StartDuckTimer{4, 30ms}));
    auto duck = next_event(3s);
    ASSERT_TRUE(duck);
    EXPECT_EQ(duck->event, session::machine::Event(events::DuckElapsed{4}));
    EXPECT_EQ(duck->book_id, book_);
    EXPECT_EQ(duck->session, probe().narration_session());

    ASSERT_TRUE(runtime_->execute(effects::StartSettleTimer{5, 30ms}));
    // The settle timer shares the path but reports a different event, TimerFired, so the two
    // cannot be mistaken for each other even on the same turn.
    auto settle = next_event(3s);
    ASSERT_TRUE(settle);
    EXPECT_EQ(settle->event, session::machine::Event(events::TimerFired{5}));

    // The report names a book, so a timer is refused when none is active, before anything could
    // arrive without one.
    probe().active_book().reset();
    auto refused = runtime_->execute(effects::StartDuckTimer{6, 30ms});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "no active book");
}

TEST_F(StudyRuntimeTest, TheThinkingFillerIsHeardOnTheAnswerLane) {
    open();
    // Stored under turn 7, the same turn that is finished below. The store is global rather than
    // part of the session, so the test can fill it without any recognition taking place.
    runtime::controller::LAST_TRANSCRIPT.store(7, "Can you give me an example of that?");
    const std::size_t handles = probe().worker_handles();
    ASSERT_TRUE(runtime_->execute(effects::FinishListening{7}));
    // Finishing the turn registers a job under its number, not yet cancelled. That entry is what
    // lets a later effect stop the answer by turn.
    auto flag = probe().job_flags().find(7);
    ASSERT_TRUE(flag);
    EXPECT_FALSE((*flag)->load());
    // A session worker: its handle is kept until shutdown joins it.
    EXPECT_GE(probe().worker_handles(), 1u);
    // A range instead of an exact count: it also holds if older handles are dropped while the new
    // one is added.
    EXPECT_LE(probe().worker_handles(), handles + 1);
    // The long limit leaves room for the filler to be synthesised by the real engine before it can
    // start.
    EXPECT_TRUE(wait_for_started(audio::kAnswerLane, 15s));
}

TEST_F(StudyRuntimeTest, TheAcknowledgementToneIsHeardOnTheCueLane) {
    open();
    ASSERT_TRUE(runtime_->execute(effects::AckTone{}));
    // A tone needs no speech synthesis, so a much shorter limit will do than for spoken clips.
    EXPECT_TRUE(wait_for_started(audio::kCueLane, 3s));
}

TEST_F(StudyRuntimeTest, OrientAnnouncesBeforeNarrationResumes) {
    open();
    narrating(8);
    probe().machine().state = states::Resuming{};
    // Having text here is what separates the two Orient tests: with it narration waits for a
    // worker's event, without it the state changes within the call.
    probe().set_announcement("Going on from page six.");
    ASSERT_TRUE(runtime_->execute(effects::Orient{8, session::machine::OrientKind::Resume}));
    // The text is already gone when execute returns, so it is taken once and cannot be spoken
    // again by a later Orient.
    EXPECT_EQ(probe().announcement(), std::nullopt);

    std::vector<audio::AudioEvent> seen;
    ASSERT_TRUE(wait_for_started(audio::kAnswerLane, 15s, &seen));
    auto ready = next_event(20s);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->event, session::machine::Event(events::ResumeReady{8}));
    // Sent only once the announcement had been played out.
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
    // The clip's finish may have been collected while waiting for its start, or may still be in
    // the mixer. Both lots are joined before looking, so the check does not depend on timing.
    std::vector<audio::AudioEvent> after;
    probe().mixer().events(after);
    seen.insert(seen.end(), after.begin(), after.end());
    bool finished = false;
    for (const auto& e : seen) finished = finished || (e.kind == audio::AudioEvent::Kind::Finished && e.lane == 1);
    EXPECT_TRUE(finished);
}

TEST_F(StudyRuntimeTest, OrientWithoutAnAnnouncementResumesAtOnce) {
    open();
    narrating(8);
    probe().machine().state = states::Resuming{};
    // Without this, resuming would ask for narration at the new position and fail for want of a
    // study style, as in the dispatch test above.
    probe().page_preparing() = true;  // narration continues as it is
    queue_clip(audio::kNarrationLane, 0.05);
    ASSERT_TRUE(runtime_->execute(effects::Orient{8, session::machine::OrientKind::Skip}));
    // Already true when execute returns: with nothing to announce, no worker event is needed to
    // reach the narrating state.
    EXPECT_TRUE(std::holds_alternative<states::Narrating>(probe().machine().state));
    EXPECT_EQ(*probe().reading_position(), (runtime::controller::ReadingPosition{2, 0}));
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 0u);
}

TEST_F(StudyRuntimeTest, PositionsTitlesAndErrorsReachTheLibraryAndThePage) {
    open();
    probe().active_book() = book_;
    const std::int64_t page = page_id(6);
    // The effect carries library row ids, while the reading position holds the ordinal, so the id
    // of the sixth page has to come out as page 6, sentence 4.
    ASSERT_TRUE(runtime_->execute(effects::SavePosition{{book_, page, page, 4}}));
    EXPECT_EQ(*probe().reading_position(), (runtime::controller::ReadingPosition{6, 4}));
    // An id that matches no page is not an error. It is ignored, and neither the reading position
    // nor the saved row moves.
    ASSERT_TRUE(runtime_->execute(effects::SavePosition{{book_, 987654, 987654, 1}}));
    EXPECT_EQ(*probe().reading_position(), (runtime::controller::ReadingPosition{6, 4}));
    {
        auto library = store::Store::open_connection(db_path());
        auto saved = library->position(book_).value();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->page_ordinal, 6);
        EXPECT_EQ(saved->sentence_index, 4);
    }

    ASSERT_TRUE(runtime_->execute(effects::AskMode{}));
    probe().active_book() = 424242;  // deleted meanwhile
    // With no such book in the library the question is still put, with an empty title, instead of
    // failing.
    ASSERT_TRUE(runtime_->execute(effects::AskMode{}));
    ASSERT_TRUE(runtime_->execute(effects::ShowError{session::machine::ErrorKind::PreparationFailed}));
    ASSERT_TRUE(runtime_->execute(effects::PauseBackground{}));
    // The whole list is compared, so this fixes the order as well, and shows that saving positions
    // sends nothing to the page.
    const std::vector<UiEvent> expected = {
        UiEvent::ChooseMode{book_, "Plants"},
        UiEvent::ChooseMode{424242, ""},
        UiEvent::Error{"The study stopped because a page couldn't be prepared."},
        UiEvent::Progress{"Study preparation paused", false},
    };
    EXPECT_EQ(probe().ui_events(), expected);
}

TEST_F(StudyRuntimeTest, BackgroundPreparationResumesWithinTheRange) {
    open();
    narrating(4);
    probe().study_style() = 2;  // detailed
    probe().page_range() = runtime::narration::PageSpan{1, 5};
    probe().reading_position() = runtime::controller::ReadingPosition{5, 0};

    // While the book is being analysed the message is the general one, even though page 5 already
    // ends the range.
    probe().machine().state = states::Analysing{};
    ASSERT_TRUE(runtime_->execute(effects::ResumeBackground{}));
    EXPECT_EQ(probe().ui_events(),
              (std::vector<UiEvent>{UiEvent::Progress{"Preparing your study in the background…", true}}));
    // Cleared so that the next comparisons see only the events of their own step.
    probe().ui_events().clear();

    // Resuming at the range's last page: nothing is left to prepare.
    probe().machine().state = states::Resuming{};
    const std::size_t handles = probe().worker_handles();
    ASSERT_TRUE(runtime_->execute(effects::ResumeBackground{}));
    EXPECT_TRUE(probe().ui_events().empty());
    EXPECT_EQ(probe().worker_handles(), handles);

    // The range now reaches page 8, so 8 - 5 = 3 pages remain, fewer than the detailed style's
    // limit of 10. A single worker is started for all three.
    probe().page_range() = runtime::narration::PageSpan{1, 8};
    ASSERT_TRUE(runtime_->execute(effects::ResumeBackground{}));
    EXPECT_EQ(probe().ui_events(),
              (std::vector<UiEvent>{UiEvent::Progress{"Preparing the next 3 pages while you listen…", true}}));
    EXPECT_EQ(probe().worker_handles(), handles + 1);
}

TEST_F(StudyRuntimeTest, StoppingAndResumingNarrationKeepsItsPlace) {
    open();
    narrating(4);
    auto job4 = std::make_shared<std::atomic<bool>>(false);
    auto job5 = std::make_shared<std::atomic<bool>>(false);
    // Jobs of two turns, 4 being the machine's current one: stopping narration has to cancel both.
    probe().job_flags().put(4, job4);
    probe().job_flags().put(5, job5);
    const auto narration_flag = probe().narration_cancel();
    const auto answer_flag = probe().answer_cancel();
    queue_clip(audio::kAnswerLane, 3.0);

    ASSERT_TRUE(runtime_->execute(effects::StopNarration{}));
    EXPECT_TRUE(narration_flag->load());
    EXPECT_NE(probe().narration_cancel(), narration_flag);
    EXPECT_TRUE(answer_flag->load());
    // Unlike a talk press, stopping renews the narration flag alone. The answer flag stays set, so
    // work holding it remains cancelled.
    EXPECT_EQ(probe().answer_cancel(), answer_flag);  // set, not replaced
    EXPECT_TRUE(job4->load() && job5->load());
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
    queue_clip(audio::kNarrationLane, 0.05);
    // Four times the length of the clip, so a count of 1 shows that the lane is held.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 1u);

    // A page still being prepared: the held narration simply continues.
    probe().page_preparing() = true;
    ASSERT_TRUE(runtime_->execute(effects::ResumeNarration{}));
    EXPECT_TRUE(wait_for_started(audio::kNarrationLane, 2s));
    // Nothing held and nothing coming: narration is queued again at the
    // position, which needs a study style.
    std::this_thread::sleep_for(200ms);
    // By now the 50 ms clip has played out. With the lane empty and no page on its way, resuming
    // has nothing to continue and must ask for narration afresh.
    probe().page_preparing() = false;
    auto requeued = runtime_->execute(effects::ResumeNarration{});
    ASSERT_FALSE(requeued);
    EXPECT_EQ(requeued.error().display(), "no narration mode selected");
}

TEST_F(StudyRuntimeTest, CancelAnswerStopsOneJobAndStopAllEvery) {
    open();
    auto job4 = std::make_shared<std::atomic<bool>>(false);
    auto job5 = std::make_shared<std::atomic<bool>>(false);
    probe().job_flags().put(4, job4);
    probe().job_flags().put(5, job5);
    // Cancelling goes by turn: job 5 is stopped and job 4 runs on. A turn without a job, as with 9
    // below, is accepted and changes nothing.
    ASSERT_TRUE(runtime_->execute(effects::CancelAnswer{5}));
    EXPECT_FALSE(job4->load());
    EXPECT_TRUE(job5->load());
    ASSERT_TRUE(runtime_->execute(effects::CancelAnswer{9}));  // no job of that turn
    ASSERT_TRUE(runtime_->execute(effects::StopAll{}));
    EXPECT_TRUE(job4->load());
    // Both entries remain after StopAll, which sets the flags without emptying the table. Shutdown
    // is where the table is emptied.
    EXPECT_EQ(probe().job_flags().size(), 2u);
}

// --- Controls -----------------------------------------------------------------------

TEST_F(StudyRuntimeTest, PauseCutsTheAnswerAndHoldsNarration) {
    open();
    narrating(5);
    probe().machine().state = states::Answering{};
    auto job = std::make_shared<std::atomic<bool>>(false);
    probe().job_flags().put(5, job);
    const auto answer_flag = probe().answer_cancel();
    // Clips on both lanes show the difference: the answer is thrown away, while the narration clip
    // stays queued to go on later.
    queue_clip(audio::kAnswerLane, 3.0);
    queue_clip(audio::kNarrationLane, 3.0);

    ASSERT_TRUE(runtime_->pause());
    EXPECT_EQ(probe().mixer().queued(audio::kAnswerLane), 0u);
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 1u);
    EXPECT_TRUE(answer_flag->load());
    EXPECT_TRUE(job->load());
    // Pausing during an answer is recorded as a pause from narration, so resuming goes back to the
    // book and not to the answer that was cut.
    EXPECT_EQ(probe().machine().state, session::machine::State(states::Paused{session::machine::PausedFrom::Narration}));
}

TEST_F(StudyRuntimeTest, TogglePauseResumesEveryPausedState) {
    open();
    using session::machine::PausedFrom;
    struct Case {
        PausedFrom from;
        session::machine::State resumed;
    };
    const std::vector<Case> cases = {
        {PausedFrom::Analysing, states::Analysing{}},
        {PausedFrom::Generating, states::Generating{}},
        {PausedFrom::Narration, states::Narrating{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(session::machine::name(c.from)));
        narrating(9);
        // Lets the row paused from narration resume without a study style, since narration counts
        // as still on its way.
        probe().page_preparing() = true;
        probe().machine().state = states::Paused{c.from};
        ASSERT_TRUE(runtime_->toggle_pause());
        EXPECT_EQ(probe().machine().state, c.resumed);
    }
    // Anything else pauses.
    ASSERT_TRUE(runtime_->toggle_pause());
    EXPECT_EQ(probe().machine().state, session::machine::State(states::Paused{PausedFrom::Narration}));
}

TEST_F(StudyRuntimeTest, ResumeAfterAVoiceChangeReopensTheBook) {
    open();
    narrating(2);
    probe().machine().state = states::Paused{session::machine::PausedFrom::Narration};
    // Marks that the book must be opened again instead of simply continued. The flag has to be
    // gone afterwards, or each later resume would reopen the book.
    probe().reopen_on_resume() = true;
    auto reopened = runtime_->resume();
    ASSERT_TRUE(reopened) << reopened.error().display();
    EXPECT_FALSE(probe().reopen_on_resume());
    // The opening took the moved position: no requeue at the next resume.
    EXPECT_FALSE(probe().position_moved());
    // A fresh machine opened the book, which is analysed first.
    EXPECT_TRUE(std::holds_alternative<states::Analysing>(probe().machine().state));

    // Without a book the machine simply resumes.
    probe().active_book().reset();
    // The flag is set again on purpose: with no active book there is nothing to reopen, so the
    // machine goes back to the state it was paused from.
    probe().reopen_on_resume() = true;
    probe().machine().state = states::Paused{session::machine::PausedFrom::Generating};
    ASSERT_TRUE(runtime_->resume());
    EXPECT_TRUE(std::holds_alternative<states::Generating>(probe().machine().state));
}

// The generation rises and the cue ends on any press, before it is decided whether talking is
// allowed. The cancel flags and the machine are touched only once it is.
TEST_F(StudyRuntimeTest, HoldDownWhereTalkIsNotAllowedCancelsNothing) {
    open();
    probe().machine().state = states::Loading{};
    const auto narration_flag = probe().narration_cancel();
    const auto generation = probe().generation();
    probe().cue_playing() = true;
    ASSERT_TRUE(runtime_->hold_down());
    EXPECT_EQ(probe().generation(), generation + 1);
    EXPECT_FALSE(probe().cue_playing());
    EXPECT_EQ(probe().narration_cancel(), narration_flag);
    EXPECT_FALSE(narration_flag->load());
    EXPECT_TRUE(std::holds_alternative<states::Loading>(probe().machine().state));
}

TEST_F(StudyRuntimeTest, ShutdownJoinsEveryWorkerAndSilencesTheOutputOnce) {
    open();
    probe().active_book() = book_;
    // A worker that is certain to be still running when shutdown begins, so the elapsed time
    // reveals whether it was joined or abandoned.
    ASSERT_TRUE(runtime_->execute(effects::StartSettleTimer{1, 300ms}));
    probe().job_flags().put(1, std::make_shared<std::atomic<bool>>(false));
    const auto narration_flag = probe().narration_cancel();

    const auto started = std::chrono::steady_clock::now();
    runtime_->shutdown();
    // The timer was waited for.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    EXPECT_EQ(probe().worker_handles(), 0u);
    EXPECT_FALSE(probe().recognition_running());
    EXPECT_EQ(probe().job_flags().size(), 0u);
    EXPECT_TRUE(narration_flag->load());
    EXPECT_FALSE(key_armed());
    // Shutdown's flush may still be waiting for a device callback. A clip queued too early would
    // be swept away with it, and the count below would be 0 for the wrong reason.
    wait_for_flush(audio::kNarrationLane);
    queue_clip(audio::kNarrationLane, 0.05);
    std::this_thread::sleep_for(200ms);
    // The clip stays queued because shutdown leaves the narration lane held.
    EXPECT_EQ(probe().mixer().queued(audio::kNarrationLane), 1u);

    // A second call touches nothing.
    probe().job_flags().put(2, std::make_shared<std::atomic<bool>>(false));
    // The lane is released by hand so that a second hold would show. If shutdown ran again in
    // full, the new job would be cancelled and removed, and the clip queued above would not start.
    probe().mixer().pause_narration(false);
    runtime_->shutdown();
    EXPECT_EQ(probe().job_flags().size(), 1u);
    EXPECT_FALSE(probe().job_flags().find(2).value()->load());
    EXPECT_TRUE(wait_for_started(audio::kNarrationLane, 2s));
}

TEST(StudyStyleRules, LookaheadByStyleAndRange) {
    using answer::prompts::Mode;
    using runtime::narration::PageSpan;
    struct Case {
        Mode style;
        std::int64_t page;
        std::optional<PageSpan> range;
        std::size_t ahead;
    };
    // The detailed style prepares up to 10 pages but not beyond the range: on page 4 of 1 to 20,
    // 16 remain and 10 are taken; on page 4 of 1 to 7, 7 - 4 = 3. Page 9 lies past the end of 1 to
    // 7 and gives 0, not a negative number wrapped round in the unsigned result. The brief style
    // answers 2 on that same page and range, so the range does not limit it.
    const std::vector<Case> cases = {
        {Mode::Detailed, 1, std::nullopt, 10}, {Mode::Detailed, 4, PageSpan{1, 20}, 10},
        {Mode::Detailed, 4, PageSpan{1, 7}, 3}, {Mode::Detailed, 9, PageSpan{1, 7}, 0},
        {Mode::Brief, 9, PageSpan{1, 7}, 2},   {Mode::Story, 1, std::nullopt, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime::controller::preparation_lookahead(c.style, c.page, c.range), c.ahead)
            << c.style.id() << " " << c.page;
}

}  // namespace study_runtime_test
