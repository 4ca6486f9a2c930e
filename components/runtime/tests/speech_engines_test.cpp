// Loading the speech engines side by side, and the speech-recognition loop
// with the real Silero model and the stand-in recogniser (which decodes any
// speech to "what is entropy"), fed espeak-ng speech as microphone messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "llm/client.h"
#include "models/model_dir.h"
#include "runtime/controller/speech_engines.h"
#include "stt/tests/fixtures.h"

namespace speech_engines_test {

using namespace std::chrono_literals;
using audio::mic::MicMsg;
using runtime::controller::WorkerMsg;
namespace controller = runtime::controller;
namespace msgs = controller::worker_msgs;

// Equals the pause between pieces in the first loop test, so speech sent in these pieces arrives
// at about the speed it would be spoken.
constexpr std::size_t kPiece = 4800;  // 300 ms at 16000 Hz

// Built on the first call and kept until the process ends, so the model files outlive each engine
// loaded from them. The same initialiser points ORT_DYLIB_PATH at the build's library, replacing a
// value already in the environment, so the variable is set before a caller can load a voice from
// this directory.
const test_support::ModelDir& voice_models() {
    static test_support::ModelDir* models = [] {
        setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
        return new test_support::ModelDir("components/tts/tests/make_voice_models.py");
    }();
    return *models;
}

// Loads the recogniser once and shares it between the loop tests. A failed load throws out of the
// static's initialiser, which leaves the static unset: the next call tries again instead of
// handing out a null pointer.
std::shared_ptr<stt::Stt> stand_in_recogniser() {
    static std::shared_ptr<stt::Stt> recogniser = [] {
        auto loaded = stt::Stt::load(stt::test::shared_standin(), 1);
        if (!loaded) throw std::runtime_error(loaded.error().display());
        return *loaded;
    }();
    return recogniser;
}

// Synthesised once. The reference stays valid for the whole run, which lets tests hold spans over
// the samples while the loop works.
const std::vector<float>& question() {
    static const std::vector<float> speech = stt::test::speak("what is entropy");
    return speech;
}

TEST(EngineLoading, VoiceAndEnglishRecogniserLoadTogether) {
    ASSERT_TRUE(voice_models().made()) << voice_models().command();
    auto engines = controller::load_engines(controller::engine_loaders(
        controller::voice_settings(voice_models().file("voice")), stt::test::shared_standin()));
    ASSERT_TRUE(engines) << engines.error().display();
    EXPECT_NE(engines->voice, nullptr);
    ASSERT_NE(engines->recogniser, nullptr);
    EXPECT_EQ(engines->recogniser->transcribe(question()), "what is entropy");
}

// The scratch directory holds an encoder and nothing else. The voice is good, so the failure has
// to come from the recogniser, and its text must name the matching small decoder: the encoder's
// file name alone decided which set of files to look for.
TEST(EngineLoading, MultilingualEncoderChoosesTheWhisperFiles) {
    ASSERT_TRUE(voice_models().made()) << voice_models().command();
    stt::test::ScratchDir speech_models;
    stt::test::write_file(speech_models.path() / "small-encoder.int8.onnx", "not a model");
    auto engines = controller::load_engines(controller::engine_loaders(
        controller::voice_settings(voice_models().file("voice")), speech_models.path()));
    ASSERT_FALSE(engines);
    EXPECT_NE(engines.error().display().find("small-decoder.int8.onnx"), std::string::npos)
        << engines.error().display();
}

// Fixes which failure is reported. A voice error hides a recogniser error, a recogniser error
// shows once the voice has loaded, and an exception in either loader becomes an ordinary error
// with a fixed text.
TEST(EngineLoading, TheVoicesFailureWinsAndThrowingLoadersAreReported) {
    stt::test::ScratchDir empty;
    auto both_fail = controller::load_engines(
        controller::engine_loaders(controller::voice_settings(empty.path() / "voice"), empty.path()));
    ASSERT_FALSE(both_fail);
    // Loading the voice by itself gives the expected text, so the test need not spell it out.
    // Equality shows that the recogniser's own failure on the same empty directory left no trace
    // in the message.
    auto voice_alone = tts::Tts::load(controller::voice_settings(empty.path() / "voice"));
    ASSERT_FALSE(voice_alone);
    EXPECT_EQ(both_fail.error().display(), voice_alone.error().display());

    // The return type has to be written out: a body that only throws would otherwise be deduced to
    // return void. The exception's text, "bad voice file", does not reach the reported error.
    auto throws = []() -> common::Result<std::shared_ptr<tts::Tts>> { throw std::runtime_error("bad voice file"); };
    auto recogniser_fails = []() -> common::Result<std::shared_ptr<stt::Stt>> { return common::fail("no recogniser"); };
    auto voice_threw = controller::load_engines({throws, recogniser_fails});
    ASSERT_FALSE(voice_threw);
    EXPECT_EQ(voice_threw.error().display(), "TTS model loader panicked");

    auto voice_fails = []() -> common::Result<std::shared_ptr<tts::Tts>> { return common::fail("no voice"); };
    EXPECT_EQ(controller::load_engines({voice_fails, recogniser_fails}).error().display(), "no voice");

    // A null pointer inside a successful result still counts as a loaded voice, so the
    // recogniser's outcome decides the next two cases without a real model.
    auto voice_loads = []() -> common::Result<std::shared_ptr<tts::Tts>> { return std::shared_ptr<tts::Tts>(); };
    // An int is thrown because it does not derive from std::exception: a handler for that type
    // alone would let it escape.
    auto recogniser_throws = []() -> common::Result<std::shared_ptr<stt::Stt>> { throw 7; };
    EXPECT_EQ(controller::load_engines({voice_loads, recogniser_throws}).error().display(),
              "speech recognition model loader panicked");
    EXPECT_EQ(controller::load_engines({voice_loads, recogniser_fails}).error().display(), "no recogniser");
}

// SetUp prepares the job but starts no thread. A test can therefore queue messages or change the
// settings first, and then call start_loop.
class SpeechLoop : public ::testing::Test {
protected:
    void SetUp() override {
        // The test keeps the sending end of the microphone channel and the receiving end of the
        // reports; the job takes the two opposite ends.
        auto [capture_tx, capture_rx] = common::make_channel<MicMsg>();
        auto [worker_tx, worker_rx] = common::make_channel<WorkerMsg>();
        mic_.emplace(std::move(capture_tx));
        reports_.emplace(std::move(worker_rx));
        // The running flag goes in as a shared pointer, so the test can still clear it after the
        // job has been moved into the loop.
        job_ = controller::SpeechLoopJob{
            .capture = std::move(capture_rx),
            .worker = std::move(worker_tx),
            .settings = controller::recogniser_settings(stt::test::silero_model()),
            .running = running_,
            // Nothing listens there: the warm-ups fail, silently.
            .tutor = std::make_shared<llm::Client>(
                llm::Config{"http://127.0.0.1:9/v1", "sk-test", "gpt-4o-mini", "none", std::nullopt}),
            .recogniser = stand_in_recogniser(),
        };
    }
    // Clears the flag and closes the channel before joining, since a join on a loop that had not
    // been told to stop would hang. The joinable check covers tests that never started the loop or
    // have joined it already; destroying a thread that is still joinable would end the process.
    void TearDown() override {
        running_->store(false);
        mic_.reset();
        if (loop_.joinable()) loop_.join();
    }

    // Moves the job out, so call it once per test and make changes to job_ beforehand.
    void start_loop() {
        auto started = controller::start_speech_recognition(std::move(*job_));
        ASSERT_TRUE(started) << started.error().display();
        loop_ = std::move(*started);
    }
    void send(MicMsg message) { ASSERT_TRUE(mic_->send(std::move(message))); }
    // Copies the samples, so each message owns its audio and the caller's span need not outlive
    // the call.
    void send_audio(std::span<const float> samples, std::uint64_t turn) {
        send(MicMsg::audio(std::vector<float>(samples.begin(), samples.end()), turn));
    }

    // Everything the loop reports until it falls quiet after a turn's last
    // word (a final transcript or a failure). Until then a busy machine may
    // be slow (the loop makes its buffer, then decodes every queued turn), so
    // that word is waited for however long it takes, up to a minute.
    std::vector<WorkerMsg> reports() {
        std::vector<WorkerMsg> out;
        const auto limit = std::chrono::steady_clock::now() + 60s;
        bool ended = false;
        while (true) {
            // Before the last word the wait is whatever remains of the minute; after it, 300 ms,
            // counted afresh from each further report. With a final transcript at 2 s and another
            // report at 2.2 s, collecting stops at 2.5 s.
            const auto wait = ended ? 300ms
                                    : std::chrono::duration_cast<std::chrono::milliseconds>(
                                          limit - std::chrono::steady_clock::now());
            // Reached when partial transcripts kept coming until the minute was used up.
            if (wait <= 0ms) break;
            auto report = reports_->recv_for(wait);
            if (!report) break;
            // A failure ends a turn just as a final transcript does. With several turns queued,
            // the first ending already shortens the wait, so a later turn's report must follow
            // within 300 ms to be collected.
            if (!std::holds_alternative<msgs::TranscriptPartial>(*report)) ended = true;
            out.push_back(std::move(*report));
        }
        return out;
    }

    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    // Held in an optional so that reset() can destroy the sender, which closes the channel from
    // the microphone's side.
    std::optional<common::Sender<MicMsg>> mic_;
    std::optional<common::Receiver<WorkerMsg>> reports_;
    std::optional<controller::SpeechLoopJob> job_;
    std::thread loop_;
};

TEST_F(SpeechLoop, PartialsWhileTheLearnerSpeaksThenOneFinalTranscript) {
    start_loop();
    send(MicMsg::start(1));
    // At the pace of a microphone, after the buffer has been made.
    std::this_thread::sleep_for(300ms);
    const std::span<const float> speech(question());
    // The last piece may be short: 10000 samples would go out as 4800, 4800 and 400.
    for (std::size_t at = 0; at < speech.size(); at += kPiece) {
        send_audio(speech.subspan(at, std::min(kPiece, speech.size() - at)), 1);
        std::this_thread::sleep_for(300ms);
    }
    // A busy machine may still be making the buffer: had the finish been
    // waiting beside the audio, the loop would rightly skip the partials.
    std::optional<WorkerMsg> first = reports_->recv_for(60s);
    ASSERT_TRUE(first) << "no partial transcript";
    // Sent only once a partial has been seen, so the finish cannot overtake the partials under
    // test.
    send(MicMsg::end(1));

    std::vector<WorkerMsg> got = reports();
    // Puts the report already taken back in front, so the checks below cover the whole sequence in
    // order.
    got.insert(got.begin(), std::move(*first));
    ASSERT_GE(got.size(), 2u);
    // Each report but the last must be a partial. Writing i + 1 < size() avoids subtracting from
    // an unsigned size.
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
        const auto* partial = std::get_if<msgs::TranscriptPartial>(&got[i]);
        ASSERT_NE(partial, nullptr) << "report " << i << " is not a partial transcript";
        EXPECT_EQ(partial->turn, 1u);
    }
    const auto& final = std::get<msgs::TranscriptFinal>(got.back());
    EXPECT_EQ(final.text, "what is entropy");
    EXPECT_EQ(final.turn, 1u);
}

TEST_F(SpeechLoop, AudioFollowedAtOnceByItsFinishGivesOnlyTheFinalTranscript) {
    // Everything waits in the channel before the loop starts, so the audio is
    // one batch and the finish is read ahead.
    send(MicMsg::start(3));
    const std::span<const float> speech(question());
    for (std::size_t at = 0; at < speech.size(); at += kPiece)
        send_audio(speech.subspan(at, std::min(kPiece, speech.size() - at)), 3);
    send(MicMsg::end(3));
    start_loop();

    std::vector<WorkerMsg> got = reports();
    // A single partial would make this two.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<msgs::TranscriptFinal>(got[0]).text, "what is entropy");
}

TEST_F(SpeechLoop, TurnsThatWereNotStartedOrWereReplacedGiveNothing) {
    const std::span<const float> speech(question());
    // Turn 1 never started.
    send_audio(speech, 1);
    send(MicMsg::end(1));
    // Turn 2 is replaced by turn 3 before it finishes; its finish is ignored.
    send(MicMsg::start(2));
    send_audio(speech, 2);
    send(MicMsg::start(3));
    send(MicMsg::end(2));
    // Audio for turn 2 that arrives after turn 3 has taken over.
    send_audio(speech, 2);
    send_audio(speech, 3);
    send(MicMsg::end(3));
    start_loop();

    // Turn 2 was active while its audio came, so it may have had partials.
    std::vector<msgs::TranscriptFinal> finals;
    for (WorkerMsg& report : reports()) {
        // A failure report would make std::get throw, which fails the test, so anything but a
        // final transcript or a partial of turn 2 is caught here.
        if (auto* final = std::get_if<msgs::TranscriptFinal>(&report)) finals.push_back(*final);
        else EXPECT_EQ(std::get<msgs::TranscriptPartial>(report).turn, 2u);
    }
    ASSERT_EQ(finals.size(), 1u);
    // The recogniser gives the same words for any speech, so the turn number is what tells whose
    // transcript this is.
    EXPECT_EQ(finals[0].turn, 3u);
    EXPECT_EQ(finals[0].text, "what is entropy");
}

TEST_F(SpeechLoop, BufferThatCannotBeMadeIsReportedOnceAndItsAudioDropped) {
    stt::test::ScratchDir empty;
    // Must come before start_loop, which moves the job away.
    job_->settings = controller::recogniser_settings(empty.path() / "silero_vad_v5.onnx");
    send(MicMsg::start(4));
    send_audio(question(), 4);
    send(MicMsg::end(4));
    start_loop();

    std::vector<WorkerMsg> got = reports();
    // Start, audio and finish were all sent, yet the failure is told once and no transcript
    // follows.
    ASSERT_EQ(got.size(), 1u);
    const auto& failed = std::get<msgs::TranscriptionFailed>(got[0]);
    EXPECT_EQ(failed.turn, 4u);
    // rfind with position 0 tests for a prefix; the path after it changes with the scratch
    // directory.
    EXPECT_EQ(failed.error.rfind("failed to create Silero VAD: missing model file: ", 0), 0u) << failed.error;
}

TEST_F(SpeechLoop, EndsSoonAfterTheRunningFlagIsCleared) {
    start_loop();
    std::this_thread::sleep_for(120ms);
    // A thread's join has no timeout, so it runs in a task whose future can be waited on for one
    // second. The loop is then no longer joinable and TearDown skips it.
    auto ended = std::async(std::launch::async, [&] { loop_.join(); });
    // The microphone channel stays open here, so the flag alone has to end the loop.
    running_->store(false);
    EXPECT_EQ(ended.wait_for(1s), std::future_status::ready) << "the loop did not see the cleared flag";
}

TEST_F(SpeechLoop, EndsWhenTheMicrophoneCloses) {
    start_loop();
    // The running flag stays true, so the closed channel alone has to end the loop.
    mic_.reset();
    auto ended = std::async(std::launch::async, [&] { loop_.join(); });
    EXPECT_EQ(ended.wait_for(1s), std::future_status::ready) << "the loop did not see the channel close";
}

}  // namespace speech_engines_test
