/*
 * Builds the parts a narration test needs and joins them into one pipeline. Setup imports a book,
 * borrows the program-wide voice, makes a mixer on the chosen output, then a tutor client and a
 * hand-moved clock, and passes them all to the narration. The saving helpers fill the library and
 * the audio cache under the same language, style and sentence index that the pipeline uses for its
 * lookups.
 */
#include "runtime/tests/support/runtime_rig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "fixtures/pulse_server.h"
#include "models/model_dir.h"
#include "narration/audio_cache.h"
#include "stt/tests/fixtures.h"
#include "tts/expressive/emotion.h"
#include "tts/wav.h"

namespace runtime::testing {

namespace {

// One string becomes one page, so a page added here needs kBookPages raised as well; SetUp
// compares the two.
const std::vector<std::string> kBookTexts = {
    "Plants make their own food from sunlight, water and air. The green leaves catch the light and the roots "
    "take up water from the soil, so that the whole plant can grow through the long summer days.",
    "Animals cannot make their own food, so they eat plants or other animals. A rabbit eats grass in the "
    "meadow, and a fox hunts the rabbit when the evening comes and the fields grow quiet.",
    "The sun warms the oceans and the water rises into the sky as vapour. High above the hills it cools into "
    "clouds, and later the rain falls back on the land and flows along the rivers to the sea.",
};

// Holds either a loaded voice or the reason there is none. The failure is kept, not retried, so
// each later test that asks for the voice reports the same error.
struct StandIn {
    StandIn() {
        // Set before the voice is loaded, since the runtime library is looked up by this variable;
        // the 1 replaces a value already in the environment.
        setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
        const test_support::ModelDir& models = voice_models();
        if (!models.made()) {
            error = "could not make the stand-in models: " + models.command();
            return;
        }
        auto loaded = tts::Tts::load({models.file("voice").string(), "af_heart", 1, 1.0f});
        if (!loaded) error = loaded.error().display();
        else voice = std::move(*loaded);
    }
    std::shared_ptr<tts::Tts> voice;
    std::string error;
};

}  // namespace

// A wait of 200 ms moves now() on by 200 ms at once and costs about one real millisecond.
void ManualClock::sleep_for(std::chrono::milliseconds step) {
    ++waits_;
    advance(step);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The clock moves by the whole slice before the real wait, even when a notification ends that wait
// early. The lock is released for up to a millisecond, which lets another thread change the
// guarded state; the caller must check its condition again.
void ManualClock::wait_for(std::condition_variable_any& ready, common::MutexLock& lock,
                           std::chrono::milliseconds slice) {
    ++waits_;
    advance(slice);
    ready.wait_for(lock, std::chrono::milliseconds(1));
}

const test_support::ModelDir& voice_models() {
    static const test_support::ModelDir models("components/tts/tests/make_voice_models.py");
    return models;
}

controller::RuntimeConfig runtime_config(const std::filesystem::path& database, const std::filesystem::path& audio_dir,
                                         const std::string& tutor_url) {
    // Whether the voice models were made is not checked here; OpenedRuntimeTest::SetUp does that
    // first.
    controller::RuntimeConfig c;
    c.db_path = database.string();
    c.audio_dir = audio_dir.string();
    c.tts_model_dir = voice_models().file("voice").string();
    c.stt_model_dir = stt::test::shared_standin().string();
    c.vad_model = stt::test::silero_model().string();
    c.api_key = "sk-test";
    c.base_url = tutor_url;
    c.inference_library = QD_ONNXRUNTIME_LIBRARY;
    return c;
}

std::shared_ptr<tts::Tts> stand_in_voice() {
    // The static keeps its own reference, so the voice outlives each fixture, and settings changed
    // by one test carry over to the next.
    static StandIn stand_in;
    if (!stand_in.voice) ADD_FAILURE() << stand_in.error;
    return stand_in.voice;
}

std::vector<float> level_audio(std::size_t count, float level) { return std::vector<float>(count, level); }

RuntimeTest::RuntimeTest(Output output) : output_(output) {}
RuntimeTest::~RuntimeTest() = default;

// A failed assertion leaves the members after it null, and TearDown still runs, so the resets
// there must cope with a half-built fixture.
void RuntimeTest::SetUp() {
    Library::SetUp();
    book_id_ = import("runtime book", kBookTexts, {}, "Nature around us");
    auto pages = store().pages(book_id_);
    ASSERT_TRUE(pages) << pages.error().display();
    pages_ = std::move(*pages);
    ASSERT_EQ(pages_.size(), static_cast<size_t>(kBookPages));

    voice_ = stand_in_voice();
    ASSERT_NE(voice_, nullptr);
    ASSERT_TRUE(voice_->set_voice("af_heart"));
    ASSERT_TRUE(voice_->set_language("en"));
    voice_->set_emotion(tts::expressive::Emotion::WarmTeacher);

    // No device pulls frames here: queued audio moves on only when the test calls render(), which
    // needs the state kept beside the mixer.
    if (output_ == Output::Detached) {
        auto [mixer, state] = audio::Mixer::detached(tts::kSampleRate, 1);
        mixer_ = std::move(mixer);
        render_state_ = std::move(state);
    } else {
        // The server has to run before the mixer opens the default device, or that would not be
        // the private sink.
        pulse_ = std::make_unique<test_support::PulseServer>();
        auto mixer = audio::Mixer::open_default();
        ASSERT_TRUE(mixer) << mixer.error().display();
        mixer_ = std::move(*mixer);
    }

    tutor_server_ = std::make_unique<llmtest::ChatServer>();
    tutor_ = std::make_shared<llm::Client>(
        llm::Config{tutor_server_->base_url(), "sk-test", "gpt-4o-mini", "none", std::nullopt});
    clock_ = std::make_shared<ManualClock>();
    // Made last because it shares the voice, mixer, tutor and clock built above.
    narration_ = std::make_shared<narration::Narration>(voice_, mixer_, tutor_, cache_root(), clock_);
}

// Takes the parts down from the user to the used: the narration lets go of the mixer first, and
// the mixer goes before the render state or the sound server behind it. A test that still holds a
// shared mixer or narration would break this order.
void RuntimeTest::TearDown() {
    narration_.reset();
    mixer_.reset();
    render_state_.reset();
    pulse_.reset();
    Library::TearDown();
}

std::vector<float> RuntimeTest::render(std::size_t frames) {
    std::vector<float> out(frames);
    // On a device output the test fails but goes on, with `frames` zero samples as the result.
    if (!render_state_) {
        ADD_FAILURE() << "render() needs the detached output";
        return out;
    }
    audio::Mixer::render(*render_state_, out);
    return out;
}

// Joins the sentences with single spaces, so "A." and "B." are stored as the text "A. B." beside
// the list itself. Any outcome other than `saved` fails the test.
void RuntimeTest::save_script(const store::PageRecord& page, answer::prompts::Mode style,
                              const std::vector<std::string>& sentences) {
    std::string text;
    for (const auto& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
    auto saved = store().save_script(page.id, style.id(), text, sentences);
    ASSERT_TRUE(saved) << saved.error().display();
    ASSERT_EQ(*saved, store::ScriptSave::saved);
}

// The key depends on the page's output language as well as the sentence. A failed language lookup
// fails the test and falls back to "en", as the function must still return a key.
std::string RuntimeTest::voice_key(std::int64_t book_id, const store::PageRecord& page, std::string_view sentence) {
    auto language = store().page_output_language(book_id, page.ordinal);
    EXPECT_TRUE(language) << language.error().display();
    return voice().cache_voice_for_language(sentence, language.value_or("en"));
}

// The file path and the voice key both come from the page's language, and the same index goes into
// the path and the row; if they differed, the row would not match what the pipeline looks up. The
// file is written before the row that points to it.
std::filesystem::path RuntimeTest::cache_sentence_audio(std::int64_t book_id, const store::PageRecord& page,
                                                        answer::prompts::Mode style, std::size_t index,
                                                        std::string_view sentence, const std::vector<float>& samples) {
    auto language = store().page_output_language(book_id, page.ordinal);
    EXPECT_TRUE(language) << language.error().display();
    auto path = narration::narration_audio_cache_path(cache_root(), voice(), book_id, page, style, index,
                                                      language.value_or("en"));
    std::filesystem::create_directories(path.parent_path());
    auto written = tts::write_audio_cache_wav(path, tts::kSampleRate, samples);
    EXPECT_TRUE(written) << written.error().display();
    auto saved = store().save_audio_path(page.id, style.id(), static_cast<std::int64_t>(index),
                                         voice_key(book_id, page, sentence), path.string());
    EXPECT_TRUE(saved) << saved.error().display();
    return path;
}

}  // namespace runtime::testing
