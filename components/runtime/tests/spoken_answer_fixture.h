// The real parts of a spoken answer for one test: a private PulseAudio
// server with a null sink and the mixer on it, the stand-in voice model run
// through the real ONNX Runtime, and the live answerer talking to a loopback
// chat server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "fixtures/pulse_server.h"
#include "llmtest/chat_server.h"
#include "models/model_dir.h"
#include "live/live.h"
#include "tts/tts.h"

namespace runtime::testing {

class SpokenAnswerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
        models_ = new test_support::ModelDir("components/tts/tests/make_voice_models.py");
    }
    static void TearDownTestSuite() {
        delete models_;
        models_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(models_->made()) << models_->command();
        pulse_ = std::make_unique<test_support::PulseServer>();
        auto mixer = audio::Mixer::open_default();
        ASSERT_TRUE(mixer) << mixer.error().display();
        mixer_ = *mixer;
        auto voice = tts::Tts::load({models_->file("voice").string(), "af_heart", 1, 1.0f});
        ASSERT_TRUE(voice) << voice.error().display();
        voice_ = *voice;
        tutor_ = std::make_shared<llm::Client>(
            llm::Config{server_.base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});
        live_ = std::make_shared<live::Live>(voice_, mixer_, tutor_);
    }
    void TearDown() override {
        live_.reset();
        mixer_.reset();
        pulse_.reset();
    }

    // The clips queued on any lane so far. The mixer numbers clips from 1
    // with one counter for all lanes, so a silent probe on the cue lane
    // tells; the probes themselves are not counted.
    std::uint64_t clips_queued() {
        const float silence[1] = {0.0f};
        auto seq = mixer_->play(2, 0, false, silence, mixer_->sample_rate());
        EXPECT_TRUE(seq) << seq.error().display();
        ++probes_;
        return seq.value_or(probes_) - probes_;
    }

    // Waits until a clip has started playing on the lane.
    bool wait_for_playing(std::uint8_t lane, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<audio::AudioEvent> events;
            mixer_->events(events);
            for (const auto& e : events)
                if (e.kind == audio::AudioEvent::Kind::Started && e.lane == lane) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    std::shared_ptr<std::atomic<bool>> fresh_cancel() { return std::make_shared<std::atomic<bool>>(false); }

    static inline test_support::ModelDir* models_ = nullptr;
    llmtest::ChatServer server_;
    std::unique_ptr<test_support::PulseServer> pulse_;
    std::shared_ptr<audio::Mixer> mixer_;
    std::shared_ptr<tts::Tts> voice_;
    std::shared_ptr<llm::Client> tutor_;
    std::shared_ptr<live::Live> live_;
    std::uint64_t probes_ = 0;
};

inline std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

}  // namespace runtime::testing
