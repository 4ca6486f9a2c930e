// The mixer on a real PulseAudio server with a null sink; what arrives is
// read back from the sink's monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "fixtures/temp_dir.h"

namespace playback_test {

using audio::AudioEvent;
using audio::Mixer;
using test_support::loud_runs;
using test_support::MonitorRecorder;
using test_support::PulseServer;
using test_support::Run;
using test_support::sine;
using test_support::Voice;
using namespace std::chrono_literals;

// ASSERT macros can't be used in a function that returns a value, so a failed opening is recorded
// here and null returned; callers check the pointer before using it.
std::shared_ptr<Mixer> open_mixer() {
    auto mixer = Mixer::open_default();
    if (!mixer) ADD_FAILURE() << mixer.error().display();
    return mixer.value_or(nullptr);
}

// Text for failure messages, one bracket per run; the pitch is cut to whole Hz.
std::string describe(const std::vector<Run>& runs) {
    std::string out;
    for (const auto& r : runs)
        out += " [" + std::to_string(r.start) + ": " + std::to_string(r.seconds()) + " s, " +
               std::to_string(static_cast<int>(r.hz)) + " Hz]";
    return out;
}

// Drains the mixer's events into `seen` until one of `kind` arrives (or
// `timeout` passes); whether it did.
bool wait_for_event(Mixer& mixer, AudioEvent::Kind kind, std::vector<AudioEvent>& seen,
                    std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Counts what has been looked at, so each event is tested once however often the loop runs.
    // Events already in the list when the function is called are tested too.
    size_t checked = 0;
    while (true) {
        mixer.events(seen);
        for (; checked < seen.size(); ++checked)
            if (seen[checked].kind == kind) return true;
        // Checked after draining, so even a timeout of zero looks at the pending events once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// A voice for a sine of `hz`, give or take 5%.
Voice near(double hz) { return Voice{hz * 0.95, hz * 1.05}; }

TEST(Playback, OpensTheDefaultSinkAtItsRate) {
    PulseServer server;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->sample_rate(), 48000u);
    EXPECT_EQ(mixer->channels(), 2u);
}

// The same clips are played at 1.0 and 1.5 and checked twice: by the events the mixer reports and
// by the sound that the sink received.
TEST(Playback, ToneAndSentencesArriveInOrderAndSpeedShortensThem) {
    PulseServer server;
    // Sentences as the voice makes them: 24000 Hz, here 250 ms of sound
    // with 50 ms of silence around it.
    const double low = 300, high = 1500, sound = 0.25;
    std::vector<double> first_seconds;
    for (float speed : {1.0f, 1.5f}) {
        SCOPED_TRACE(::testing::Message() << "speed " << speed);
        // Recording starts before the mixer is opened, so the beginning of the first clip can't be
        // missed.
        MonitorRecorder recorder;
        auto mixer = open_mixer();
        ASSERT_TRUE(mixer);
        ASSERT_TRUE(mixer->set_playback_speed(speed));
        std::this_thread::sleep_for(50ms);
        auto tone = mixer->play(2, 1, true, mixer->ack_tone(), mixer->sample_rate());
        // Lanes play at the same time, so without this wait the sentences would sound over the
        // tone. The two sentences share a lane and follow each other without a wait.
        ASSERT_TRUE(mixer->wait_idle(2));
        auto first = mixer->play(0, 0, false, sine(low, sound, 24000, 0.05), 24000);
        auto second = mixer->play(0, 0, false, sine(high, sound, 24000, 0.05), 24000);
        ASSERT_TRUE(mixer->wait_idle(0));
        // A lane is idle once the mixer has handed over its last samples, while the server may
        // still hold them in its buffer. The pause lets that rest reach the recorder.
        std::this_thread::sleep_for(150ms);
        auto heard = recorder.stop();

        std::vector<AudioEvent> events;
        mixer->events(events);
        EXPECT_EQ(events, (std::vector<AudioEvent>{AudioEvent::started(2, *tone), AudioEvent::finished(2, *tone),
                                                   AudioEvent::started(0, *first), AudioEvent::finished(0, *first),
                                                   AudioEvent::started(0, *second),
                                                   AudioEvent::finished(0, *second)}));

        // The tone is 660 then 990 Hz, read at 1.0 whatever the speed; the
        // sentences' pitch rises with the speed, as a faster read does.
        auto runs = loud_runs(heard);
        // The first band covers both notes of the tone. At 1.0 the sentences lie near 300 and 1500
        // Hz, at 1.5 near 450 and 2250 Hz, so neither ever falls between 600 and 1100 and sound
        // can be told apart by pitch.
        std::vector<Voice> voices = {Voice{600, 1100}, near(low * speed), near(high * speed)};
        // This call fills in the voices, so they can be read only after it.
        EXPECT_LT(test_support::sort_runs(runs, voices), 0.005) << describe(runs);
        const Voice &t = voices[0], &a = voices[1], &b = voices[2];
        ASSERT_TRUE(t.heard() && a.heard() && b.heard()) << describe(runs);
        EXPECT_GT(t.gap_before(a), 0.0) << describe(runs);
        EXPECT_GT(a.gap_before(b), 0.0) << describe(runs);
        EXPECT_NEAR(t.seconds, 0.07, 0.008) << describe(runs);
        // 0.25 s at speed 1.5 is about 0.167 s; the 8 ms allow for finding the edges of the sound.
        EXPECT_NEAR(a.seconds, sound / speed, 0.008) << describe(runs);
        EXPECT_NEAR(b.seconds, sound / speed, 0.008) << describe(runs);
        first_seconds.push_back(a.seconds);
    }
    ASSERT_EQ(first_seconds.size(), 2u);
    // Comparing the two measured lengths tests the speed itself: 0.25 / 0.167 is 1.5.
    EXPECT_NEAR(first_seconds[0] / first_seconds[1], 1.5, 0.05);
}

TEST(Playback, PausedNarrationStopsAndResumesWithNothingLost) {
    PulseServer server;
    MonitorRecorder recorder;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(mixer->play(0, 0, false, sine(440, 1.0, 48000, 0.05), 48000));
    // Long enough for the clip to be sounding, short enough that most of its second is left when
    // the pause comes.
    std::this_thread::sleep_for(300ms);
    mixer->pause_narration(true);
    std::this_thread::sleep_for(400ms);
    // A paused clip stays in the count, which is what makes wait_idle below wait for the rest of
    // it.
    EXPECT_EQ(mixer->queued(0), 1u);
    mixer->pause_narration(false);
    ASSERT_TRUE(mixer->wait_idle(0));
    std::this_thread::sleep_for(150ms);
    auto heard = recorder.stop();

    auto runs = loud_runs(heard);
    std::vector<Voice> voices = {near(440)};
    EXPECT_LT(test_support::sort_runs(runs, voices), 0.005) << describe(runs);
    // Silent while paused, and resumed exactly where it stopped: the sound
    // adds up to the whole clip.
    EXPECT_GT(test_support::longest_gap(runs), 0.3) << describe(runs);
    // The gap must be long but the sound complete. Samples dropped at the pause would make the sum
    // shorter than 1 s, and repeated ones would make it longer.
    EXPECT_NEAR(voices[0].seconds, 1.0, 0.008) << describe(runs);
}

TEST(Playback, FlushedLaneGoesSilentAndTakesNewAudioAfterTheWait) {
    PulseServer server;
    MonitorRecorder recorder;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    std::this_thread::sleep_for(50ms);
    // Taken before play, and read again after the flush, so the interval is an upper limit for
    // what the mixer could have played.
    auto started = std::chrono::steady_clock::now();
    auto first = mixer->play(1, 3, false, sine(440, 2.0, 24000), 24000);
    // A second clip waits behind the first, so a flush that only cut off the playing clip would go
    // on for another 2 s of 440 Hz.
    auto behind = mixer->play(1, 3, false, sine(440, 2.0, 24000), 24000);
    std::this_thread::sleep_for(300ms);
    // The 3 matches the second argument of both play calls above; the clip played afterwards
    // carries 4.
    mixer->flush_turn(1, 3);
    double before_flush = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(mixer->queued(1), 0u);
    // A clip queued while the flush is still pending can be dropped with it, so the new one has to
    // come after this wait.
    mixer->wait_for_flush(1);
    std::this_thread::sleep_for(300ms);
    auto after = mixer->play(1, 4, false, sine(880, 0.2, 24000), 24000);
    ASSERT_TRUE(mixer->wait_idle(1));
    std::this_thread::sleep_for(150ms);
    auto heard = recorder.stop();

    std::vector<AudioEvent> events;
    mixer->events(events);
    // The first clip has a Started and no Finished because it was cut, and the one behind it
    // reports nothing as it never began.
    EXPECT_EQ(events, (std::vector<AudioEvent>{AudioEvent::started(1, *first), AudioEvent::started(1, *after),
                                               AudioEvent::finished(1, *after)}));
    (void)behind;
    auto runs = loud_runs(heard);
    std::vector<Voice> voices = {near(440), near(880)};
    EXPECT_LT(test_support::sort_runs(runs, voices), 0.005) << describe(runs);
    const Voice &flushed = voices[0], &next = voices[1];
    ASSERT_TRUE(flushed.heard() && next.heard()) << describe(runs);
    // Cut off at the flush (plus what the device had buffered), not 4 s.
    EXPECT_LT(flushed.seconds, before_flush + 0.15) << describe(runs);
    // Of the 300 ms slept between flush and play, up to 100 ms may be filled by sound already
    // buffered.
    EXPECT_GT(flushed.gap_before(next), 0.2) << describe(runs);
    EXPECT_NEAR(next.seconds, 0.2, 0.008) << describe(runs);
}

TEST(Playback, DuckedNarrationFadesUnderAnAnswer) {
    PulseServer server;
    MonitorRecorder recorder;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    std::this_thread::sleep_for(50ms);
    // Narration at 0.5 and an answer at 0.1 can be separated by loudness alone, which the two
    // thresholds below rely on.
    ASSERT_TRUE(mixer->play(0, 0, false, sine(440, 0.6, 48000, 0.0, 0.5f), 48000));
    std::this_thread::sleep_for(200ms);
    mixer->duck(1);
    ASSERT_TRUE(mixer->play(1, 1, false, sine(880, 0.2, 48000, 0.0, 0.1f), 48000));
    ASSERT_TRUE(mixer->wait_idle(0));
    ASSERT_TRUE(mixer->wait_idle(1));
    std::this_thread::sleep_for(150ms);
    auto heard = recorder.stop();

    // The loud narration ends with the duck, well before the quiet answer
    // does; undimmed it would outlast the answer.
    auto loud = loud_runs(heard, 0.2f);
    // At 0.2 only the undimmed narration counts as loud; at 0.02 the answer is found as well.
    auto quiet = loud_runs(heard, 0.02f);
    ASSERT_FALSE(loud.empty());
    ASSERT_FALSE(quiet.empty());
    // The answer ends about 400 ms in and the narration would last 600 ms. With the duck at 200 ms
    // its loud part ends first, here by at least 4800 samples, 100 ms at 48000 Hz.
    EXPECT_LT(loud.back().end + 48000 / 10, quiet.back().end) << describe(loud) << " /" << describe(quiet);
}

TEST(Playback, WithoutASoundServerOpeningFailsCleanly) {
    test_support::TempDir runtime("qd-nopulse");
    // PulseAudio clients look for the server's socket in this directory, and the fresh one has
    // none. The two variables below are removed because a client could also find a server through
    // PULSE_SERVER or through the X display.
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    unsetenv("PULSE_SERVER");
    unsetenv("DISPLAY");
    auto mixer = Mixer::open_default();
    ASSERT_FALSE(mixer);
    EXPECT_EQ(mixer.error().message(), "no output device");
    // The short message is the same for several failures; the cause keeps what the sound library
    // reported.
    EXPECT_NE(mixer.error().cause(), nullptr);
}

TEST(Playback, AServerWithoutASinkHasNoOutputDevice) {
    // Here the server is running and answers, but has no sink to play to. The caller gets the same
    // error text as with no server at all.
    PulseServer server(false);
    auto mixer = Mixer::open_default();
    ASSERT_FALSE(mixer);
    EXPECT_EQ(mixer.error().display(), "no output device");
}

TEST(Playback, OpeningOnAStoppedServerGivesUp) {
    PulseServer server;
    // SIGSTOP freezes the process but leaves its socket in place: connecting isn't refused, there
    // is just no answer, so only a timeout can end the attempt.
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    auto start = std::chrono::steady_clock::now();
    auto mixer = Mixer::open_default();
    auto waited = std::chrono::steady_clock::now() - start;
    // Woken before the assertions, because a failed ASSERT returns at once and would leave a
    // frozen server for the fixture to shut down.
    kill(server.pid(), SIGCONT);
    ASSERT_FALSE(mixer);
    EXPECT_EQ(mixer.error().message(), "no output device");
    EXPECT_LT(waited, audio::device::kServerTimeout + 2s);
}

// The stream is open and playing when the server freezes, so no connection error need arrive. The
// wait has to notice that callbacks have stopped.
TEST(Playback, AStoppedServerEndsWaitsWithAnError) {
    PulseServer server;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    // 5 s of sound, so that the lane can't become idle by simply finishing.
    ASSERT_TRUE(mixer->play(0, 0, false, sine(440, 5.0, 48000), 48000));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(kill(server.pid(), SIGSTOP), 0);
    auto start = std::chrono::steady_clock::now();
    auto idle = mixer->wait_idle(0);
    auto waited = std::chrono::steady_clock::now() - start;
    kill(server.pid(), SIGCONT);
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error().display(), "Audio output stopped responding");
    EXPECT_LT(waited, audio::kStallTimeout + 1s);
}

TEST(Playback, ALostServerIsReportedOnTheErrorStream) {
    PulseServer server;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    ASSERT_TRUE(mixer->play(0, 0, false, sine(440, 5.0, 48000), 48000));
    std::this_thread::sleep_for(100ms);
    ::testing::internal::CaptureStderr();
    // Capturing began before this line, since the message is printed by the mixer when the loss is
    // noticed, at a moment the test doesn't control.
    server.stop();
    auto idle = mixer->wait_idle(0);
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(idle);
    EXPECT_NE(printed.find("audio output error: "), std::string::npos) << printed;
    // The handle stays usable: nothing crashes after the loss.
    mixer->flush(0);
    // After the loss no callback may come to carry the flush out, but the count falls to zero at
    // once all the same.
    EXPECT_EQ(mixer->queued(0), 0u);
}

// Loss and return are checked in two parts, each with its own recorder, because a recorder is tied
// to the server it was started on.
TEST(Playback, NarrationComesBackAfterTheServerRestartsFromTheSentenceThatWasCut) {
    PulseServer server;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    std::vector<AudioEvent> events;
    {
        MonitorRecorder before;
        auto cut = mixer->play(0, 0, false, sine(440, 1.0, 24000), 24000);
        auto next = mixer->play(0, 0, false, sine(880, 0.3, 24000, 0.05), 24000);
        ASSERT_TRUE(cut && next);
        // The server may stop only once the first sentence is audible; otherwise nothing would
        // have been cut and the replay would prove nothing.
        ASSERT_TRUE(before.wait_for_sound(3s)) << "nothing played before the restart";
        ::testing::internal::CaptureStderr();
        server.stop_only();
        const bool lost = wait_for_event(*mixer, AudioEvent::Kind::OutputLost, events, 5s);
        // Fetched before the assertion that may leave the test, so that the capture is ended in
        // every case.
        std::string printed = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(lost) << "the loss was not reported";
        EXPECT_NE(printed.find("audio output error: "), std::string::npos) << printed;
        // The cut sentence goes back into the count, so both are waiting for the output's return.
        EXPECT_EQ(mixer->queued(0), 2u);
        EXPECT_EQ(events.front(), AudioEvent::started(0, *cut));
        EXPECT_EQ(events.back(), AudioEvent::output_lost());
        // Started and OutputLost are all there is: a lost output doesn't report the cut sentence
        // as finished.
        EXPECT_EQ(events.size(), 2u);
        events.clear();
    }
    // Held while the new server is listened to, so that the replay is heard
    // from its first sample.
    mixer->pause_narration(true);
    server.start_again();
    MonitorRecorder after;
    ASSERT_TRUE(wait_for_event(*mixer, AudioEvent::Kind::OutputRestored, events, 10s)) << "the output did not return";
    // The lane is paused, so the return of the output is the only thing to report.
    EXPECT_EQ(events, std::vector<AudioEvent>{AudioEvent::output_restored()});
    events.clear();
    mixer->pause_narration(false);
    ASSERT_TRUE(after.wait_for_sound(3s)) << "no sound after the restart";
    ASSERT_TRUE(mixer->wait_idle(0));
    // Waits until 100 ms of silence show that the buffered end has been recorded, which copes with
    // a slow machine better than a fixed sleep.
    ASSERT_TRUE(after.wait_for_sound_to_end(100ms, 3s));
    auto heard = after.stop();

    // The cut sentence is heard whole, then the next one; Started is not
    // reported a second time for the replay.
    mixer->events(events);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, AudioEvent::Kind::Finished);
    EXPECT_EQ(events[1].kind, AudioEvent::Kind::Started);
    EXPECT_EQ(events[2].kind, AudioEvent::Kind::Finished);
    auto runs = loud_runs(heard);
    std::vector<Voice> voices = {near(440), near(880)};
    EXPECT_LT(test_support::sort_runs(runs, voices), 0.005) << describe(runs);
    ASSERT_TRUE(voices[0].heard() && voices[1].heard()) << describe(runs);
    // A full second, although part of it was already heard before the restart: the replay begins
    // at the sentence's first sample and not where the sound broke off.
    EXPECT_NEAR(voices[0].seconds, 1.0, 0.008) << describe(runs);
    EXPECT_NEAR(voices[1].seconds, 0.3, 0.008) << describe(runs);
    EXPECT_GT(voices[0].gap_before(voices[1]), 0.0) << describe(runs);
}

// A single recovery could succeed and leave something behind that blocks the next one, so the same
// mixer goes through three.
TEST(Playback, OutputReturnsAfterEachOfSeveralRestarts) {
    PulseServer server;
    auto mixer = open_mixer();
    ASSERT_TRUE(mixer);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(::testing::Message() << "restart " << round);
        std::vector<AudioEvent> events;
        ::testing::internal::CaptureStderr();
        server.stop_only();
        const bool lost = wait_for_event(*mixer, AudioEvent::Kind::OutputLost, events, 5s);
        // Left down for a few retries that find no server; nothing is
        // awaited here.
        std::this_thread::sleep_for(3 * audio::device::kRetryInterval);
        server.start_again();
        const bool restored = wait_for_event(*mixer, AudioEvent::Kind::OutputRestored, events, 10s);
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(lost);
        ASSERT_TRUE(restored);
        // One loss and one return per outage: the retries that fail in between report nothing.
        EXPECT_EQ(events, (std::vector<AudioEvent>{AudioEvent::output_lost(), AudioEvent::output_restored()}));

        // Made anew in each round, after the restart, so that it listens to the server now
        // running.
        MonitorRecorder recorder;
        ASSERT_TRUE(mixer->play(0, 0, false, sine(440, 0.2, 48000), 48000));
        ASSERT_TRUE(recorder.wait_for_sound(3s));
        ASSERT_TRUE(mixer->wait_idle(0));
        std::vector<AudioEvent> played;
        mixer->events(played);
        // Started and Finished of this round's clip, which shows that the restored output plays
        // and isn't merely reported as back.
        EXPECT_EQ(played.size(), 2u);
    }
}

}  // namespace playback_test
