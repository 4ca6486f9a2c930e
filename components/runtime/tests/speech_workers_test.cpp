// The workers that speak on the tutor lane, the timers and the thread
// starter, with the stand-in voice through the real ONNX Runtime and a
// detached mixer that the test drains itself, so that what a worker queued
// can be measured and a lane can be held busy.
#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <future>
#include <thread>

#include "runtime/controller/last_transcript.h"
#include "runtime/controller/worker_thread.h"
#include "runtime/controller/workers.h"
#include "runtime/tests/support/runtime_rig.h"

namespace speech_workers_test {

using namespace std::chrono_literals;
using runtime::controller::WorkerMsg;
namespace controller = runtime::controller;
namespace msgs = controller::worker_msgs;
namespace events = session::machine::events;
using ui = controller::UiEvent;

constexpr std::uint8_t kTutorLane = runtime::live::kAnswerLane;
constexpr std::size_t kRenderStep = 240;  // 10 ms at 24000 Hz

// Linux allows 16 bytes for a thread name including the terminating zero, which leaves 15.
// "speech-recognition" has 18 and loses its last three; "runtime-prewarm" has exactly 15 and stays
// whole.
TEST(WorkerThread, OsNamesAreCutToFifteenBytesOnACharacterBoundary) {
    const std::pair<std::string, std::string> cases[] = {
        {"speech-recognition", "speech-recognit"},
        {"runtime-prewarm", "runtime-prewarm"},
        {"", ""},
        // "é" takes bytes 14 and 15, so it goes whole.
        {"abcdefghijklmné-x", "abcdefghijklmn"},
    };
    for (const auto& [name, os_name] : cases) EXPECT_EQ(controller::os_thread_name(name), os_name) << name;
}

// An exception that leaves a std::thread's function ends the whole process, so merely getting past
// the join shows that spawn_thread stopped it.
TEST(WorkerThread, ThreadGetsItsNameAndAThrowingBodyEndsOnlyItself) {
    std::promise<std::string> name;
    auto named = controller::spawn_thread(
        [&name] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            // Set before the throw, so the name is available although the body never finishes.
            name.set_value(buffer);
            throw std::runtime_error("worker fault");
        },
        "speech-recognition");
    ASSERT_TRUE(named) << named.error().display();
    named->join();
    EXPECT_EQ(name.get_future().get(), "speech-recognit");
}

// The transcript picks a list of fillers, ignoring case, and the turn picks the entry. In the
// general list of six, turn 12 gives entry 0, turn 13 entry 1, turn 9 entry 3 and turn 11 entry 5.
// An empty transcript uses the general list too.
TEST(ThinkingFiller, WordsByTranscriptAndTurn) {
    const struct {
        std::string_view transcript;
        std::uint64_t turn;
        std::string_view filler;
    } cases[] = {
        {"Example of a lever, please.", 4, "Let me think of a good example."},
        {"give me an analogy", 7, "Sure, let me pull up a fresh example."},
        {"Do you UNDERSTAND what I'm saying?", 2, "Yeah, I hear you, let me think."},
        {"you get me", 3, "Got what you mean, one sec."},
        {"why is the sky blue", 9, "Give me a quick second."},
        {"", 12, "Let me think about that."},
        {"", 13, "Good point, let me check."},
        {"", 11, "Just a moment on that."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller::thinking_filler(c.transcript, c.turn), c.filler) << c.transcript << " / " << c.turn;
}

// Workers are called directly with their argument struct. One that waits for its audio to be heard
// needs a thread of its own, because the lane moves only when the test renders; the others can run
// on the test's thread.
class SpeechWorkers : public runtime::testing::RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so this stops before
        // using a rig that was not made.
        if (HasFatalFailure()) return;
        live_ = std::make_shared<runtime::live::Live>(runtime::testing::stand_in_voice(), shared_mixer(), tutor());
        auto [sender, receiver] = common::make_channel<WorkerMsg>();
        sender_.emplace(std::move(sender));
        receiver_.emplace(std::move(receiver));
    }

    // A new flag for each call. The worker shares it through the pointer, so a test that keeps a
    // copy can cancel while the worker runs.
    static controller::CancelFlag flag(bool set = false) { return std::make_shared<std::atomic<bool>>(set); }

    // Renders until the tutor lane is empty; how many 10 ms steps it played.
    std::size_t drain_tutor_lane() {
        std::size_t steps = 0;
        // The cap of 100000 steps, 1000 seconds of audio, keeps a lane that never empties from
        // hanging the test. An empty lane returns 0 at once, so speech must be queued before this
        // is called.
        while (mixer().queued(kTutorLane) > 0 && steps < 100000) {
            render(kRenderStep);
            ++steps;
        }
        return steps;
    }

    // How long the stand-in voice takes to say `text` on the tutor lane.
    std::size_t spoken_steps(std::string_view text) {
        const std::atomic<bool> never{false};
        auto said = live_->say_until_cancelled(text, 1, never);
        EXPECT_TRUE(said) << said.error().display();
        return drain_tutor_lane();
    }

    // Empty when nothing arrives within the wait; tests use a short wait to show that a worker
    // stayed silent.
    std::optional<WorkerMsg> next(std::chrono::milliseconds wait = 5s) { return receiver_->recv_for(wait); }

    std::shared_ptr<runtime::live::Live> live_;
    std::optional<common::Sender<WorkerMsg>> sender_;
    std::optional<common::Receiver<WorkerMsg>> receiver_;
};

TEST_F(SpeechWorkers, FillerSpeaksTheWordsOfItsTurnsTranscript) {
    const std::size_t example = spoken_steps("Let me think of a good example.");
    const std::size_t general = spoken_steps("Let me look closely at that.");
    // Two fillers of equal length could not be told apart by the counts below.
    ASSERT_NE(example, general);

    // The slot is global and keeps its value between tests, so the turn is stored with the words
    // and a filler uses them only for that turn.
    controller::LAST_TRANSCRIPT.store(4, "Example of a lever, please.");
    controller::run_thinking_filler({flag(), live_, 4});
    EXPECT_EQ(drain_tutor_lane(), example);

    // The slot holds turn 4, so turn 10 (10 mod 6 = 4) takes the general list.
    controller::run_thinking_filler({flag(), live_, 10});
    EXPECT_EQ(drain_tutor_lane(), general);
}

TEST_F(SpeechWorkers, FillerStaysQuietWhenTheAnswerIsAlreadyPlayingOrCancelled) {
    const float blip[kRenderStep] = {};
    // A clip of one render step carrying the same number, 5, as the filler's turn stands for an
    // answer that has already begun.
    ASSERT_TRUE(mixer().play(kTutorLane, 5, false, blip, tts::kSampleRate));
    const auto started = std::chrono::steady_clock::now();
    controller::run_thinking_filler({flag(), live_, 5});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
    // One step is the blip itself; a filler would have added more.
    EXPECT_EQ(drain_tutor_lane(), 1u) << "only the answer's own clip was on the lane";

    // The lane is empty again, so this time only the flag can keep the filler quiet. It is set 200
    // ms in, before the worker has queued anything.
    auto cancel = flag();
    std::thread canceller([&] {
        std::this_thread::sleep_for(200ms);
        cancel->store(true);
    });
    controller::run_thinking_filler({cancel, live_, 5});
    canceller.join();
    EXPECT_EQ(mixer().queued(kTutorLane), 0u);
}

TEST_F(SpeechWorkers, TimersSendTheirEventWithBookAndSession) {
    // The last field chooses the event: true gives DuckElapsed, false TimerFired, each carrying
    // its own number. Both calls run in turn on this thread, so the 20 ms timer reports before the
    // 1 ms one.
    controller::run_timer_worker({*sender_, 20ms, 3, book_id(), 8, true});
    controller::run_timer_worker({*sender_, 1ms, 4, book_id(), 8, false});
    auto duck = next();
    auto settle = next();
    ASSERT_TRUE(duck && settle);
    const auto& duck_event = std::get<msgs::Event>(*duck);
    EXPECT_EQ(duck_event.event, session::machine::Event(events::DuckElapsed{3}));
    EXPECT_EQ(duck_event.book_id, book_id());
    EXPECT_EQ(duck_event.session, 8u);
    EXPECT_EQ(std::get<msgs::Event>(*settle).event, session::machine::Event(events::TimerFired{4}));
}

TEST_F(SpeechWorkers, CueReportsOnlyOnceItsAudioHasDrained) {
    auto cancel = flag();
    std::thread cue([&] {
        controller::run_cue_worker({book_id(), *sender_, "Now the next chapter.", live_, cancel, 2, 6, 11});
    });
    // The pause also gives the worker time to queue its cue, which the drain below needs to find.
    EXPECT_FALSE(next(300ms)) << "reported while the cue was still queued";
    drain_tutor_lane();
    cue.join();
    auto finished = next();
    ASSERT_TRUE(finished);
    const auto& report = std::get<msgs::CueFinished>(*finished);
    EXPECT_EQ(report.session, 6u);
    EXPECT_EQ(report.generation, 11u);
}

TEST_F(SpeechWorkers, CueThatCannotBeSpokenShowsItsErrorOnlyWithABook) {
    // Nothing pronounceable is left in this text, so no audio is queued and the worker returns
    // without a drain.
    controller::run_cue_worker({book_id(), *sender_, "[tag:happy]", live_, flag(), 2, 6, 11});
    auto error = next();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::get<msgs::Ui>(*error).event,
              ui(ui::Error{"Could not speak tutor transition: Could not pronounce this text"}));
    // The cue still counts as finished after its error, in that order, so whoever waits for the
    // cue is not left waiting.
    EXPECT_TRUE(std::holds_alternative<msgs::CueFinished>(next().value()));

    // Without a book the error is dropped and the finish is the first report.
    controller::run_cue_worker({std::nullopt, *sender_, "[tag:happy]", live_, flag(), 2, 6, 12});
    EXPECT_TRUE(std::holds_alternative<msgs::CueFinished>(next().value()));

    // Unlike a failure, a cancel set beforehand suppresses the finish as well.
    controller::run_cue_worker({book_id(), *sender_, "Now the next chapter.", live_, flag(true), 2, 6, 13});
    EXPECT_FALSE(next(100ms)) << "a cancelled cue reports nothing";
}

TEST_F(SpeechWorkers, QuizQuestionReportsOnceHeardAndNothingWhenCancelled) {
    std::thread asking([&] {
        controller::run_quiz_speech_worker(
            {*sender_, "What do plants need?", live_, flag(), shared_mixer(), 3, 41});
    });
    EXPECT_FALSE(next(200ms));
    drain_tutor_lane();
    asking.join();
    EXPECT_EQ(std::get<msgs::UiAlways>(next().value()).event, ui(ui::QuizSpeechFinished{41}));

    // A failed question sends its own event with the id and the reason in place of the finish,
    // whereas a failed cue sends both an error and a finish.
    controller::run_quiz_speech_worker({*sender_, "[tag:happy]", live_, flag(), shared_mixer(), 3, 42});
    EXPECT_EQ(std::get<msgs::UiAlways>(next().value()).event,
              ui(ui::QuizSpeechFailed{42, "Could not pronounce this text"}));

    // Cancelled before its audio has been heard.
    auto cancel = flag();
    std::thread cancelled([&] {
        controller::run_quiz_speech_worker(
            {*sender_, "What do plants need?", live_, cancel, shared_mixer(), 3, 43});
    });
    // Its audio is queued, and nothing plays it until the lane is drained.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The cancel has to land after the audio is queued and before it is heard, so the test polls
    // for the queue, up to 20 seconds, instead of sleeping for a guessed time.
    while (mixer().queued(kTutorLane) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GT(mixer().queued(kTutorLane), 0u) << "the question was never queued";
    // Set before draining: the other way round, the worker could see an empty lane first and
    // report the question as heard.
    cancel->store(true);
    drain_tutor_lane();
    cancelled.join();
    EXPECT_FALSE(next(100ms)) << "a cancelled question reports nothing";
}

TEST_F(SpeechWorkers, ReorientationResumesAfterTheCueUnlessNarrationWasCancelled) {
    std::thread orient([&] {
        controller::run_reorient_worker({*sender_, "Back to the lesson.", live_, flag(), shared_mixer(), 5, book_id(), 2});
    });
    EXPECT_FALSE(next(200ms));
    drain_tutor_lane();
    orient.join();
    const auto report = next();
    ASSERT_TRUE(report);
    const auto& ready = std::get<msgs::Event>(*report);
    // The number given to the worker, 5, comes back in the event, and the session beside it.
    EXPECT_EQ(ready.event, session::machine::Event(events::ResumeReady{5}));
    EXPECT_EQ(ready.session, 2u);

    // With the flag already set no ResumeReady is sent, so nothing asks for the narration to go
    // on.
    controller::run_reorient_worker({*sender_, "Back to the lesson.", live_, flag(true), shared_mixer(), 6, book_id(), 2});
    EXPECT_FALSE(next(100ms));
}

}  // namespace speech_workers_test
