// The playback, position and quiz speech commands against a real study
// session started by `start_runtime`: the stand-in voice and recogniser, the
// real Silero model, a private PulseAudio server whose null sink's monitor
// records what the session plays, and a loopback chat server as the tutor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app_state.h"
#include "audio/lanes.h"
#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "commands/common/runtime_access.h"
#include "fixtures/pulse_server.h"
#include "fixtures/temp_dir.h"
#include "keyring_session.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "runtime_commands_fixture.h"
#include "runtime/controller/study_runtime.h"
#include "support/session_probe.h"
#include "test_app.h"

namespace playback_commands_test {

namespace fs = std::filesystem;
namespace states = session::machine::states;
using commands::Json;
using namespace std::chrono_literals;

constexpr const char* kNull = R"({"ok":null})";
constexpr const char* kStartFirst = R"({"err":"Start the runtime first."})";

// The peak of the recorded samples from `from` seconds on.
float peak_after(const std::vector<float>& samples, double from = 0) {
    float peak = 0;
    for (std::size_t i = static_cast<std::size_t>(from * test_support::kSinkRate); i < samples.size(); ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

class PlaybackCommands : public RuntimeCommands {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(RuntimeCommands::SetUp());
        setenv("OPENAI_API_KEY", "test-key", 1);
        setenv("OPENAI_BASE_URL", server_.base_url().c_str(), 1);
    }
    void TearDown() override {
        RuntimeCommands::TearDown();
        unsetenv("OPENAI_API_KEY");
        unsetenv("OPENAI_BASE_URL");
    }

    Json ok_of(const std::string& name, Json args = Json::object()) {
        Json reply = Json::parse(page_text(name, std::move(args)));
        return reply.contains("ok") ? reply["ok"] : Json("error: " + reply.value("err", std::string()));
    }
    void start() { ASSERT_EQ(page_text("start_runtime"), R"({"ok":"Models warmed. Import a PDF or text file to begin."})"); }

    // Runs `f(probe)` on the running session with the runtime lock held.
    template <class F>
    decltype(auto) with_runtime(F&& f) {
        auto slot = commands::lock_runtime(state_);
        runtime::controller::SessionProbe probe(static_cast<runtime::controller::StudyRuntime&>(*slot.session()));
        return f(probe);
    }

    // Ticks as the page does until an event of `kind` comes or `timeout` passes;
    // every event seen, in order.
    std::vector<Json> tick_until(const std::string& kind, std::chrono::milliseconds timeout) {
        std::vector<Json> seen;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const Json& event : ok_of("runtime_tick")) {
                seen.push_back(event);
                if (event.is_object() && event.contains(kind)) return seen;
            }
            std::this_thread::sleep_for(50ms);
        }
        return seen;
    }
    static std::vector<Json> quiz_events(const std::vector<Json>& events) {
        std::vector<Json> quiz;
        for (const Json& event : events)
            if (event.is_object() && (event.contains("QuizSpeechFinished") || event.contains("QuizSpeechFailed")))
                quiz.push_back(event);
        return quiz;
    }
    std::size_t translation_requests() {
        std::size_t count = 0;
        for (const auto& request : server_.requests())
            if (request.body.find("Translate this spoken passage") != std::string::npos) ++count;
        return count;
    }

    llmtest::ChatServer server_;
};

TEST_F(PlaybackCommands, VolumeIsClampedAndSpeedBounded) {
    // A volume beyond the 32-bit range is refused before the session is looked for.
    EXPECT_EQ(page_text("set_volume", {{"volume", 1e39}}), R"({"err":"Invalid volume"})");
    EXPECT_EQ(page_text("set_volume", {{"volume", 0.5}}), kStartFirst);
    EXPECT_EQ(page_text("set_speed", {{"speed", 1.0}}), kStartFirst);

    test_support::MonitorRecorder recorder;
    start();
    // A quarter second of tone at a quarter of full scale on the cue lane,
    // at each volume in a pitch of its own: a dropout on a busy machine may
    // cut a tone in two, which must not pass for the second tone.
    auto play_tone = [&](double hz) {
        const std::vector<float> tone = test_support::sine(hz, 0.25, test_support::kSinkRate, 0.0, 0.25f);
        with_runtime([&](auto& probe) {
            ASSERT_TRUE(probe.mixer().play(2, 0, false, tone, test_support::kSinkRate));
            ASSERT_TRUE(probe.mixer().wait_idle(2));
        });
    };
    EXPECT_EQ(page_text("set_volume", {{"volume", 1.7}}), kNull);
    play_tone(440);
    EXPECT_EQ(page_text("set_volume", {{"volume", -0.5}}), kNull);
    ASSERT_TRUE(recorder.wait_for_sound_to_end(100ms, 10s)) << "the first tone was not heard";
    play_tone(660);
    std::this_thread::sleep_for(200ms);
    std::vector<float> heard = recorder.stop();

    const auto runs = test_support::loud_runs(heard);
    std::vector<test_support::Voice> voices = {{418, 462}, {627, 693}};
    const double unknown = test_support::sort_runs(runs, voices);
    const test_support::Voice &first = voices[0], &second = voices[1];
    ASSERT_TRUE(first.heard()) << "the first tone was not heard";
    EXPECT_NEAR(first.seconds, 0.25, 0.03) << "all of the first tone, however cut";
    // Master 1, not 1.7: the tone comes out at its own level.
    float first_peak = 0;
    for (std::size_t i = first.first; i < first.last; ++i) first_peak = std::max(first_peak, std::fabs(heard[i]));
    EXPECT_NEAR(first_peak, 0.25f, 0.03f);
    // Master 0: nothing of the tone played after the volume went below zero.
    EXPECT_FALSE(second.heard()) << second.seconds << " s of the second tone";
    EXPECT_LT(unknown, 0.01);

    for (double speed : {0.9, 1.5, 1.0}) EXPECT_EQ(page_text("set_speed", {{"speed", speed}}), kNull) << speed;
    for (double speed : {0.89, 1.51, 2.0})
        EXPECT_EQ(page_text("set_speed", {{"speed", speed}}), R"({"err":"Speed must be between 0.9 and 1.5"})") << speed;
}

TEST_F(PlaybackCommands, TogglePauseAndTheReadBacks) {
    EXPECT_EQ(page_text("toggle_pause"), kStartFirst);
    EXPECT_EQ(page_text("seek_book_page", {{"page", 3}}), kStartFirst);
    start();
    EXPECT_EQ(page_text("selected_voice"), R"({"ok":"af_heart"})");
    EXPECT_EQ(page_text("selected_hotkey"), R"({"ok":[120,0]})");
    EXPECT_EQ(page_text("set_voice", {{"voice", "bf_isabella"}}), kNull);
    EXPECT_EQ(page_text("selected_voice"), R"({"ok":"bf_isabella"})");

    const fs::path source = home_.path() / "cells.txt";
    std::ofstream(source) << "Cells divide.";
    with_runtime([&](auto& probe) {
        std::int64_t book = probe.with_store([&](store::Store& s) {
            return s.import_book("Cells", source.string(), "txt", {"Cells divide."}, {}).value_or(0);
        });
        ASSERT_GT(book, 0);
        probe.active_book() = book;
        probe.machine().state = states::Narrating{};
    });
    EXPECT_EQ(page_text("toggle_pause"), R"x({"ok":"Paused(Narration)"})x");
    // The reply is the state the toggle reached, as the next tick shows it.
    Json state;
    for (const Json& event : ok_of("runtime_tick"))
        if (event.contains("State")) state = event["State"];
    EXPECT_EQ(state, "Paused(Narration)");
}

TEST_F(PlaybackCommands, PositionsAreClampedAndSeekingNeedsAnOpenBook) {
    start();
    const fs::path source = home_.path() / "cells.txt";
    std::ofstream(source) << "Cells divide. Cells grow. Cells die.";
    std::int64_t book = with_runtime([&](auto& probe) {
        return probe.with_store([&](store::Store& s) {
            return s.import_book("Cells", source.string(), "txt", {"Cells divide.", "Cells grow.", "Cells die."}, {})
                .value_or(0);
        });
    });
    ASSERT_GT(book, 0);
    EXPECT_EQ(page_text("seek_book_page", {{"page", 0}}), R"({"err":"Open a book first."})");

    EXPECT_EQ(page_text("set_position", {{"bookId", book}, {"page", 0}, {"sentenceIndex", -3}, {"announce", "  "}}), kNull);
    auto saved = with_runtime([&](auto& probe) {
        return probe.with_store([&](store::Store& s) { return s.position(book).value(); });
    });
    EXPECT_EQ(saved, (store::SavedPosition{1, 0}));

    // The session's open book, as opening it leaves it.
    with_runtime([&](auto& probe) { probe.active_book() = book; });
    for (int page : {0, -1, 4})
        EXPECT_EQ(page_text("seek_book_page", {{"page", page}}), R"({"err":"Page is outside this book"})") << page;
    with_runtime([&](auto& probe) { probe.active_book() = book + 1; });
    EXPECT_EQ(page_text("seek_book_page", {{"page", 1}}), R"({"err":"Book not found"})");
}

TEST_F(PlaybackCommands, OnlyTheLatestQuizSpeechReportsAfterItsAudioPlayedOut) {
    test_support::MonitorRecorder recorder;
    const auto recording_from = std::chrono::steady_clock::now();
    start();
    EXPECT_EQ(page_text("quiz_speech", {{"speechId", 1}, {"text", "Which organ pumps blood around the body?"}}), kNull);
    EXPECT_EQ(page_text("quiz_speech", {{"speechId", 2},
                                        {"text", "What is a cell, and why does every living thing need so many of them?"}}),
              kNull);
    auto events = tick_until("QuizSpeechFinished", 30s);
    const double finished_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_from).count();
    EXPECT_EQ(with_runtime([](auto& probe) { return probe.mixer().queued(audio::kAnswerLane); }), 0u);
    // Anything still owed to the first speech would come now.
    auto later = tick_until("QuizSpeechFinished", 1s);
    events.insert(events.end(), later.begin(), later.end());
    EXPECT_EQ(quiz_events(events), std::vector<Json>{Json::parse(R"({"QuizSpeechFinished":{"speech_id":2}})")});

    std::vector<float> heard = recorder.stop();
    auto runs = test_support::loud_runs(heard);
    ASSERT_FALSE(runs.empty());
    // The sink had played the speech out before its end was reported (with
    // room for the monitor's own timing on a busy machine).
    const double heard_until = static_cast<double>(runs.back().end) / test_support::kSinkRate;
    EXPECT_LT(heard_until, finished_at + 0.25);
    EXPECT_EQ(translation_requests(), 0u);
}

TEST_F(PlaybackCommands, StoppedQuizSpeechGoesQuietWithoutAnEvent) {
    test_support::MonitorRecorder recorder;
    const auto recording_from = std::chrono::steady_clock::now();
    start();
    std::string long_text;
    for (int i = 0; i < 8; ++i)
        long_text += "The heart pumps blood through the arteries, and the veins bring it back to the heart again. ";
    EXPECT_EQ(page_text("quiz_speech", {{"speechId", 7}, {"text", long_text}}), kNull);
    // Stopped once its first sentences are on the answer lane.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           with_runtime([](auto& probe) { return probe.mixer().queued(audio::kAnswerLane); }) < 2)
        std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(recorder.wait_for_sound(10s)) << "the speech was not heard before the stop";
    EXPECT_EQ(page_text("stop_quiz_speech"), kNull);
    const double stopped_at = std::chrono::duration<double>(std::chrono::steady_clock::now() - recording_from).count();
    auto events = tick_until("QuizSpeechFinished", 2s);
    EXPECT_EQ(quiz_events(events), std::vector<Json>{});

    std::vector<float> heard = recorder.stop();
    EXPECT_GT(peak_after(heard), 0.02f) << "the speech was not heard before the stop";
    EXPECT_LT(peak_after(heard, stopped_at + 0.2), 0.02f) << "the speech went on after the stop";
}

TEST_F(PlaybackCommands, AHindiSessionTranslatesBeforeSpeaking) {
    start();
    with_runtime([](auto& probe) { ASSERT_TRUE(probe.voice().set_language("hi")); });
    server_.push_for("Translate this spoken passage", llmtest::Reply::pieces({"कोशिका क्या है?"}));
    EXPECT_EQ(page_text("quiz_speech", {{"speechId", 9}, {"text", "What is a cell?"}}), kNull);
    // A loopback translation, the Hindi lexicon read and one sentence spoken:
    // as long as the English speech's check allows.
    auto events = tick_until("QuizSpeechFinished", 30s);
    EXPECT_EQ(quiz_events(events), std::vector<Json>{Json::parse(R"({"QuizSpeechFinished":{"speech_id":9}})")});
    ASSERT_EQ(translation_requests(), 1u);
    for (const auto& request : server_.requests()) {
        if (request.body.find("Translate this spoken passage") == std::string::npos) continue;
        Json body = request.json();
        EXPECT_EQ(body["messages"][1]["content"], "What is a cell?");
        EXPECT_EQ(body["temperature"], 0.0);
    }
}

}  // namespace playback_commands_test
