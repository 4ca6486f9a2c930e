// The microphone on a real PulseAudio server whose default source is the
// null sink's monitor, so it hears what is played into the sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/internal/device/input_stream.h"
#include "audio/internal/mic/pump.h"
#include "audio/mic/mic.h"
#include "common/child_process.h"
#include "fixtures/pulse_server.h"

namespace mic_test {

using audio::mic::Mic;
using audio::mic::MicMsg;
using test_support::PulseServer;
using namespace std::chrono_literals;

// Runs a program to its end and fails the test if it cannot start, takes longer than 20 s or exits
// with an error. A failed ASSERT leaves only this function, so the caller still goes on to its
// next step.
void run(const std::string& program, std::vector<std::string> args) {
    auto child = common::spawn_child({program, std::move(args), {}, {}});
    ASSERT_TRUE(child) << child.error().display();
    auto done = child->finish_within(20s);
    ASSERT_TRUE(done) << done.error().display();
    ASSERT_FALSE(done->timed_out) << program;
    ASSERT_TRUE(done->status.success()) << program << ": " << done->err.bytes;
}

struct Speech {
    std::filesystem::path wav;
    double seconds = 0.0;  // from the first to the last loud moment
};

// Seconds from the first to the last 20 ms frame louder than `level`.
double loud_span(const std::vector<float>& x, uint32_t rate, float level = 0.01f) {
    // A fiftieth of a second: 441 samples at 22050 Hz, 320 at 16000 Hz. Spans taken at different
    // rates can therefore be compared in seconds.
    const size_t frame = rate / 50;
    // SIZE_MAX means that no loud frame has been found yet; if it is still there at the end, the
    // span is 0.
    size_t first = SIZE_MAX, last = 0;
    for (size_t i = 0; i + frame <= x.size(); i += frame) {
        double sum = 0.0;
        for (size_t j = i; j < i + frame; ++j) sum += double(x[j]) * x[j];
        // The level is the root mean square of the frame, so a single click in an otherwise quiet
        // frame counts for little.
        if (std::sqrt(sum / frame) > level) {
            first = std::min(first, i);
            last = i + frame;
        }
    }
    return first == SIZE_MAX ? 0.0 : double(last - first) / rate;
}

// espeak-ng writes 16-bit mono PCM at 22050 Hz.
std::vector<float> read_wav(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> out;
    // Walks the RIFF chunks. After the 12-byte file header, each chunk has a four-byte name, a
    // four-byte size and then its data, so chunks ahead of the samples are stepped over.
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, &bytes[pos + 4], 4);
        if (std::string(&bytes[pos], 4) == "data") {
            // A size field larger than the file is cut to the bytes actually read.
            size_t end = std::min(bytes.size(), pos + 8 + size);
            for (size_t i = pos + 8; i + 2 <= end; i += 2) {
                int16_t s;
                std::memcpy(&s, &bytes[i], 2);
                out.push_back(s / 32768.0f);
            }
            break;
        }
        // Chunk data is padded to an even length: a chunk of size 5 takes 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return out;
}

// Gives each test a sound server and a spoken question. gtest builds a new fixture object per
// test, so server_ is constructed before SetUp runs any program against it.
class MicTest : public ::testing::Test {
protected:
    void SetUp() override {
        run("/usr/bin/pactl", {"set-default-source", "testsink.monitor"});
        speech_.wav = std::filesystem::path(server_.dir()) / "question.wav";
        run("/usr/bin/espeak-ng", {"-w", speech_.wav.string(), "what is entropy, and why"});
        // Measured on the file itself, this is the yardstick for what the microphone hears later.
        speech_.seconds = loud_span(read_wav(speech_.wav), 22050);
        // Without enough speech the later comparisons would mean nothing: with a span of 0, even
        // silence would reach 80 percent of it.
        ASSERT_GT(speech_.seconds, 0.8);
    }
    void play() { run("/usr/bin/paplay", {speech_.wav.string()}); }

    PulseServer server_;
    Speech speech_;
};

TEST_F(MicTest, SpeechArrivesAt16000HzOnlyWhileTheGateIsOpen) {
    auto [tx, rx] = common::make_channel<MicMsg>();
    // The sender is moved in, not copied. A copy kept here would stop rx from finishing at the end
    // of the test.
    auto mic = Mic::open_with_reference(std::move(tx));
    ASSERT_TRUE(mic) << mic.error().display();
    EXPECT_EQ((*mic)->sample_rate(), 48000u);
    // An idle null sink renders in long blocks; restarting it with our
    // stream attached makes it deliver in short ones.
    run("/usr/bin/pactl", {"suspend-sink", "testsink", "1"});
    run("/usr/bin/pactl", {"suspend-sink", "testsink", "0"});

    play();
    // Leaves the pump time to forward anything it wrongly would, since the check below does not
    // wait.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rx.try_recv(), std::nullopt) << "audio passed the closed gate";

    (*mic)->open_gate(4);
    auto opened = std::chrono::steady_clock::now();
    play();
    std::this_thread::sleep_for(200ms);
    (*mic)->close_gate();
    // Covers the program's start, the speech and the silence around it. Samples flow during all of
    // that, so both sides of the length comparison include the silence.
    double open_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();

    std::vector<MicMsg> turn;
    while (turn.empty() || turn.back().kind != MicMsg::Kind::End) {
        // The limit applies to each message, not to the whole turn, so a long turn does not run
        // into it.
        auto message = rx.recv_for(3s);
        ASSERT_TRUE(message) << "no End after " << turn.size() << " messages";
        turn.push_back(std::move(*message));
    }
    // A start, at least one audio message and the end; this also makes turn[1] below valid.
    ASSERT_GE(turn.size(), 3u);
    EXPECT_EQ(turn.front(), MicMsg::start(4));
    std::vector<float> heard;
    // Skips the start and the end, which leaves the audio messages alone.
    for (size_t i = 1; i + 1 < turn.size(); ++i) {
        EXPECT_EQ(turn[i].kind, MicMsg::Kind::Audio);
        EXPECT_EQ(turn[i].turn, 4u);
        heard.insert(heard.end(), turn[i].samples.begin(), turn[i].samples.end());
    }
    // The first piece carries the full pre-roll.
    EXPECT_GE(turn[1].samples.size(), audio::mic::kPreRollSamples);

    // 16000 samples a second of open gate, plus the pre-roll; the speech
    // keeps its length.
    double seconds = double(heard.size() - audio::mic::kPreRollSamples) / 16000.0;
    EXPECT_NEAR(seconds, open_seconds, 0.1 * open_seconds);
    EXPECT_NEAR(loud_span(heard, 16000), speech_.seconds, 0.15 * speech_.seconds);

    // Closed again: nothing more comes, although the monitor keeps going.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rx.try_recv(), std::nullopt);

    // Dropping the microphone ends the pump, which drops its sender.
    mic->reset();
    // The pump may need a moment to let go of its sender, so the state is polled instead of
    // checked once.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!rx.finished() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(rx.finished());
}

TEST_F(MicTest, CapturesIn16BitSamplesToo) {
    auto device = audio::device::Device::default_input();
    ASSERT_TRUE(device && device->has_value());
    auto config = (*device)->default_config();
    ASSERT_TRUE(config) << config.error().display();
    // Overrides just the sample format; rate and channel count stay those of the device.
    config->format = audio::device::SampleFormat::I16;
    auto shared = std::make_shared<audio::mic::Shared>(config->rate);
    const uint16_t channels = config->channels;
    auto stream = audio::device::InputStream::build_i16(
        **device, *config,
        [shared, channels](std::span<const int16_t> data) { audio::mic::capture_i16(*shared, data, channels); },
        nullptr);
    ASSERT_TRUE(stream) << stream.error().display();
    ASSERT_TRUE((*stream)->start());
    play();
    std::vector<float> heard;
    while (auto sample = shared->capture.try_pop()) heard.push_back(*sample);
    stream->reset();
    // The queue holds two seconds and is not drained during playback, so a longer capture keeps
    // only its newest part. Half a second of samples has to be there.
    EXPECT_GT(heard.size(), config->rate / 2);
    EXPECT_GT(loud_span(heard, config->rate), 0.5 * speech_.seconds);
}

TEST_F(MicTest, ALostServerIsReportedAndTheMicStillCloses) {
    auto [tx, rx] = common::make_channel<MicMsg>();
    auto mic = Mic::open_with_reference(std::move(tx));
    ASSERT_TRUE(mic) << mic.error().display();
    ::testing::internal::CaptureStderr();
    server_.stop();
    // Gives the loss time to be reported before the gate is used on a dead connection.
    std::this_thread::sleep_for(300ms);
    (*mic)->open_gate(1);
    std::this_thread::sleep_for(50ms);
    // Has to return although the server is gone; a hang here would stall the whole test.
    mic->reset();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mic error: "), std::string::npos) << err;
}

TEST_F(MicTest, CaptureComesBackAfterTheServerRestarts) {
    auto [tx, rx] = common::make_channel<MicMsg>();
    auto mic = Mic::open_with_reference(std::move(tx));
    ASSERT_TRUE(mic) << mic.error().display();
    ::testing::internal::CaptureStderr();
    server_.stop_only();
    server_.start_again();
    // The restarted server gets its default source set again, just as SetUp does for the first
    // one.
    run("/usr/bin/pactl", {"set-default-source", "testsink.monitor"});

    // Push-to-talk over the new server: the question is heard once the
    // capture is back, at the latest within a few plays.
    (*mic)->open_gate(7);
    std::vector<float> heard;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // Pieces from several plays are joined, and the span runs from the first loud frame to the
    // last, so plays that were only partly heard still add up. If the deadline passes first, the
    // last check of the test fails.
    while (loud_span(heard, 16000) < 0.8 * speech_.seconds && std::chrono::steady_clock::now() < deadline) {
        play();
        while (auto message = rx.try_recv())
            if (message->kind == MicMsg::Kind::Audio && message->turn == 7)
                heard.insert(heard.end(), message->samples.begin(), message->samples.end());
    }
    (*mic)->close_gate();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("mic error: "), std::string::npos) << err;
    EXPECT_NE(err.find("mic restored"), std::string::npos) << err;
    EXPECT_GE(loud_span(heard, 16000), 0.8 * speech_.seconds) << "the microphone stayed deaf after the restart";
}

TEST(Mic, NoInputDeviceGivesNoMicrophoneFound) {
    {
        // The inner scope ends this server before the second half, which expects to find none.
        PulseServer server(false);
        auto [tx, rx] = common::make_channel<MicMsg>();
        auto mic = Mic::open_with_reference(std::move(tx));
        ASSERT_FALSE(mic);
        EXPECT_EQ(mic.error().display(), "no microphone found");
        // The sender was dropped.
        EXPECT_TRUE(rx.finished());
    }
    // No sound server at all.
    auto [tx, rx] = common::make_channel<MicMsg>();
    auto mic = Mic::open_with_reference(std::move(tx));
    ASSERT_FALSE(mic);
    // rfind from position 0 matches only at the very start, so this checks the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(mic.error().display().rfind("no microphone found: cannot connect to the sound server", 0), 0u)
        << mic.error().display();
}

}  // namespace mic_test
