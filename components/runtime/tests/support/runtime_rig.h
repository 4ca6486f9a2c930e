// Shared pieces of the runtime tests: a real library file with an imported
// book, the stand-in voice of the voice engine's tests run through the real
// ONNX Runtime, a mixer (detached, so the test renders every frame itself,
// or on a private PulseAudio null sink), a loopback tutor, and a narration
// pipeline on a clock the test moves by hand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/prompts/mode.h"
#include "audio/mixer.h"
#include "llm/client.h"
#include "llmtest/chat_server.h"
#include "narration/clock.h"
#include "narration/narration.h"
#include "runtime/controller/runtime_config.h"
#include "store/tests/store_test_util.h"
#include "tts/tts.h"

namespace test_support {
class ModelDir;
class PulseServer;
}

namespace runtime::testing {

// A clock that moves only when the test advances it or when the code under
// test waits on it: each wait moves it by the wait's length and yields for
// a real millisecond, so that other threads get to run.
class ManualClock final : public narration::Clock {
public:
    time_point now() override { return base_ + std::chrono::nanoseconds(offset_ns_.load()); }
    void advance(std::chrono::nanoseconds by) { offset_ns_ += by.count(); }
    void sleep_for(std::chrono::milliseconds step) override;
    void wait_for(std::condition_variable_any& ready, common::MutexLock& lock,
                  std::chrono::milliseconds slice) override;
    // How many sleep_for and wait_for calls have been made.
    std::size_t waits() const { return waits_.load(); }

private:
    const time_point base_ = std::chrono::steady_clock::now();
    std::atomic<std::int64_t> offset_ns_{0};
    std::atomic<std::size_t> waits_{0};
};

// The stand-in voice, loaded once per test program and shared; null (with a
// test failure) when it cannot be made. RuntimeTest resets its voice,
// language and speaking style before every test.
std::shared_ptr<tts::Tts> stand_in_voice();

// The stand-in voice models, made once per test program; check made()
// before using them.
const test_support::ModelDir& voice_models();

// The configuration of a whole study runtime on the library file `database`
// with its audio in `audio_dir`: the stand-in voice and recogniser, the real
// speech detector and ONNX Runtime, and the loopback tutor at `tutor_url`.
controller::RuntimeConfig runtime_config(const std::filesystem::path& database, const std::filesystem::path& audio_dir,
                                         const std::string& tutor_url);

// `count` samples of the constant `level`: a level tells sentences apart in
// rendered output.
std::vector<float> level_audio(std::size_t count, float level);

enum class Output {
    Detached,  // Mixer::detached at the voice's rate, mono; render() drives it
    NullSink,  // the default device of a private PulseAudio server
};

class RuntimeTest : public store_test::Library {
protected:
    explicit RuntimeTest(Output output = Output::Detached);
    ~RuntimeTest() override;

    void SetUp() override;
    void TearDown() override;

    // The book SetUp imports: kBookPages readable English pages.
    static constexpr std::int64_t kBookPages = 3;
    std::int64_t book_id() const { return book_id_; }
    const std::vector<store::PageRecord>& book_pages() const { return pages_; }
    const store::PageRecord& page(std::int64_t ordinal) const { return pages_.at(static_cast<size_t>(ordinal - 1)); }

    tts::Tts& voice() { return *voice_; }
    audio::Mixer& mixer() { return *mixer_; }
    const std::shared_ptr<audio::Mixer>& shared_mixer() { return mixer_; }
    // Detached output only: renders `frames` frames (mono at the voice's rate).
    std::vector<float> render(std::size_t frames);
    llmtest::ChatServer& tutor_server() { return *tutor_server_; }
    const std::shared_ptr<llm::Client>& tutor() { return tutor_; }
    ManualClock& clock() { return *clock_; }
    narration::Narration& narration() { return *narration_; }
    const std::shared_ptr<narration::Narration>& shared_narration() { return narration_; }
    // The folder "audio" beside the library file.
    std::filesystem::path cache_root() const { return dir_.path() / "audio"; }

    // Stores a script of these sentences for the page and style.
    void save_script(const store::PageRecord& page, answer::prompts::Mode style,
                     const std::vector<std::string>& sentences);
    // Writes a sentence's audio where the pipeline keeps it and records it in
    // the index under the sentence's voice key; returns the file's path.
    std::filesystem::path cache_sentence_audio(std::int64_t book_id, const store::PageRecord& page,
                                               answer::prompts::Mode style, std::size_t index,
                                               std::string_view sentence, const std::vector<float>& samples);
    // The voice key the pipeline looks up for a sentence of the page.
    std::string voice_key(std::int64_t book_id, const store::PageRecord& page, std::string_view sentence);

private:
    Output output_;
    std::int64_t book_id_ = 0;
    std::vector<store::PageRecord> pages_;
    std::shared_ptr<tts::Tts> voice_;
    std::unique_ptr<test_support::PulseServer> pulse_;
    std::shared_ptr<audio::Mixer> mixer_;
    std::unique_ptr<audio::RenderState> render_state_;
    std::unique_ptr<llmtest::ChatServer> tutor_server_;
    std::shared_ptr<llm::Client> tutor_;
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<narration::Narration> narration_;
};

}  // namespace runtime::testing
