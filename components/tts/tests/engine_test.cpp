// The voice engine with a stand-in acoustic model run through the real ONNX
// Runtime: the model echoes its inputs as a waveform (every framed id, the
// speed and the voice, each held for 32 samples), so the tests can tell
// exactly what each chunk's run was given.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/unicode.h"
#include "models/model_dir.h"
#include "tts/expressive/emotion.h"
#include "tts/tts.h"
#include "tts/wav.h"

namespace engine_test {

using tts::Tts;
using tts::expressive::Emotion;

// Checks the engine by computing separately what it should deliver and comparing sample for
// sample. expected_pieces() takes a prepared utterance through the real chunk_end() and
// shape_chunk(), with stand_in_waveform() in place of the model run, and expect_pieces() compares
// the outcome with what a Recorder caught from the sink. The EngineTables tests call plain
// functions without loading an engine, and the EngineLoad tests load engines of their own. The
// EngineTest tests share one loaded engine, whose voice, language and style SetUp() puts back
// before each test.
constexpr size_t kHold = 32;

// Must match the model made by the Python script bit for bit, because the results are compared
// with ==. The factors 1/256 and 1/8 are powers of two, so scaling these small ids loses nothing.
// The zeros around the ids are the two frame ids. A sentence of 16 ids gives (16 + 4) * 32 = 640
// samples.
std::vector<float> stand_in_waveform(const std::vector<int64_t>& ids, float speed, int64_t voice) {
    std::vector<float> out;
    auto hold = [&](float v) { out.insert(out.end(), kHold, v); };
    hold(0.0f);
    for (int64_t id : ids) hold(static_cast<float>(id) * (1.0f / 256.0f));
    hold(0.0f);
    hold(speed);
    hold(static_cast<float>(voice) * (1.0f / 8.0f));
    return out;
}

// Copies each piece, because the span points into a vector that synthesize() destroys soon after
// the sink returns.
struct Recorder {
    std::vector<std::vector<float>> pieces;
    void operator()(std::span<const float> piece) { pieces.emplace_back(piece.begin(), piece.end()); }
};

// The pieces a synthesis of `u` must deliver, breaths left empty (they are
// seeded by the clock).
std::vector<std::vector<float>> expected_pieces(const tts::Utterance& u) {
    std::vector<std::vector<float>> pieces;
    for (size_t s = 0; s < u.ids.size();) {
        size_t e = tts::chunk_end(u.ids, s);
        // Holds the place of the pause and breath that come before each chunk but the first, so
        // that chunks sit at even indices and breaths at odd ones. Three chunks give five entries.
        if (s > 0) pieces.emplace_back();
        std::vector<int64_t> chunk(u.ids.begin() + static_cast<long>(s), u.ids.begin() + static_cast<long>(e));
        pieces.push_back(tts::shape_chunk(stand_in_waveform(chunk, u.model_speed, u.model_voice), u.style,
                                          tts::kSampleRate, u.text));
        s = e;
    }
    return pieces;
}

// Relies on the layout of expected_pieces(): odd pieces are checked for length and for their
// silent start, even ones for exact equality. The ASSERTs leave just this function, so the calling
// test carries on after a failure here.
void expect_pieces(const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (i % 2 == 1) {
            // Pause and breath.
            ASSERT_EQ(got[i].size(), 2400u + 3360u);
            EXPECT_EQ(std::vector<float>(got[i].begin(), got[i].begin() + 2400), std::vector<float>(2400, 0.0f));
            continue;
        }
        EXPECT_EQ(got[i], want[i]) << "piece " << i;
    }
}

// Loading a model is done once for the suite. Tests may change voice, language and style freely,
// but whatever else they alter on the shared engine would reach the tests that follow.
class EngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Has to be set before Tts::load(), which finds the runtime library through it.
        setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
        models_ = new test_support::ModelDir("components/tts/tests/make_voice_models.py");
        ASSERT_TRUE(models_->made()) << models_->command();
        // The speed of 1.0 matters to later tests: it leaves the style's own speed factor as the
        // whole request passed to model_speed().
        auto engine = Tts::load({models_->file("voice").string(), "af_heart", 0, 1.0f});
        ASSERT_TRUE(engine) << engine.error().display();
        engine_ = new std::shared_ptr<Tts>(std::move(*engine));
    }
    static void TearDownTestSuite() {
        // The engine goes first, while the directory it was loaded from is still there. After a
        // failed setup engine_ is null, and deleting null does nothing.
        delete engine_;
        delete models_;
    }
    void SetUp() override {
        // If the suite's setup failed, engine_ is still null. This stops the test before tts()
        // dereferences it.
        ASSERT_NE(engine_, nullptr);
        ASSERT_TRUE(tts().set_voice("af_heart"));
        ASSERT_TRUE(tts().set_language("en"));
        tts().set_emotion(Emotion::WarmTeacher);
    }
    static Tts& tts() { return **engine_; }

    // The ids as their symbols, for readable comparisons.
    static std::string symbols(const std::vector<int64_t>& ids) {
        // Looks each id up backwards by scanning the whole vocabulary. There is no break, so an id
        // shared by two symbols would print both and fail the comparison. An id with no symbol
        // shows as <?>.
        std::string out;
        for (int64_t id : ids) {
            bool found = false;
            for (const auto& [c, v] : tts().vocab())
                if (v == id) {
                    common::append_utf8(out, c);
                    found = true;
                }
            if (!found) out += "<?>";
        }
        return out;
    }

    // Owned by the suite: made in SetUpTestSuite() and deleted in TearDownTestSuite(), hence plain
    // pointers and not static objects destroyed at exit.
    static test_support::ModelDir* models_;
    static std::shared_ptr<Tts>* engine_;
};

test_support::ModelDir* EngineTest::models_ = nullptr;
std::shared_ptr<Tts>* EngineTest::engine_ = nullptr;

// The id is sent to the model as its voice input, so a changed order would make another voice
// speak without any error. Names match exactly: a capital or a trailing space gives no id.
TEST(EngineTables, VoiceIdsFollowTheModelsVoiceOrder) {
    const std::pair<std::string, std::optional<int32_t>> cases[] = {
        {"af_heart", 0}, {"bf_isabella", 1}, {"am_puck", 2}, {"bm_fable", 3},      {"hf_alpha", 4},
        {"hm_omega", 5}, {"ff_siwis", 6},    {"em_alex", 7}, {"AF_HEART", std::nullopt}, {"", std::nullopt},
        {"af_heart ", std::nullopt},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(tts::voice_id(name), id) << name;
}

TEST(EngineTables, EmbeddedConfigurationGivesTheVocabulary) {
    // Pins the embedded text to its exact length, so an accidental edit or a cut shows up here
    // first.
    EXPECT_EQ(tts::model_config().size(), 2069u);
    auto config = nlohmann::json::parse(tts::model_config());
    EXPECT_EQ(config["voices"][2], "am_puck");
    auto vocab = tts::parse_vocab(tts::model_config());
    ASSERT_TRUE(vocab) << vocab.error().display();
    EXPECT_EQ(vocab->size(), 114u);
    EXPECT_EQ(vocab->at(U' '), 16);
    EXPECT_EQ(vocab->at(U'\u0261'), 92);
    EXPECT_EQ(vocab->at(U'\u0303'), 17);
    EXPECT_EQ(vocab->at(U'\u1d7b'), 177);
    EXPECT_EQ(vocab->at(U'"'), 11);
    // This is why prepare() rewrites a plain g to U+0261, which has id 92. Without that step each
    // g would be dropped as unknown.
    EXPECT_FALSE(vocab->contains(U'g'));
    // Id 0 frames each chunk, so a symbol that used it would look like a chunk's edge.
    for (const auto& [symbol, id] : *vocab) EXPECT_NE(id, 0);
}

// Bad members are skipped one at a time and do not spoil the rest. Dropped here are a key of two
// characters, an empty key, a fraction, a string, a null and 9223372036854775808, which is one
// past the largest int64_t. The key ə stays: it is two bytes in UTF-8 but one character.
TEST(EngineTables, VocabularyMembersThatAreNotOneCharacterAndAnIdAreSkipped) {
    auto vocab = tts::parse_vocab(
        R"({"vocab": {"a": 1, "ab": 2, "": 3, "b": 1.5, "c": 9223372036854775807, "d": 9223372036854775808,
                      "e": "5", "ə": -4, "f": null}})");
    ASSERT_TRUE(vocab) << vocab.error().display();
    EXPECT_EQ(*vocab, (tts::Vocab{{U'a', 1}, {U'c', 9223372036854775807}, {U'ə', -4}}));

    // An empty vocabulary is accepted, while one that is absent or not an object is an error.
    auto empty = tts::parse_vocab(R"({"vocab": {}})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    for (const char* config : {R"({"vocab": []})", R"({"voices": []})", "[1]"}) {
        auto missing = tts::parse_vocab(config);
        ASSERT_FALSE(missing) << config;
        EXPECT_EQ(missing.error().display(), "Missing voice vocabulary");
    }
    // JSON that breaks off must come back as an error and not escape as an exception.
    EXPECT_FALSE(tts::parse_vocab("{\"vocab\": "));
}

TEST(EngineTables, ChunksEndAfterTheLastSpaceOfTheWindow) {
    // The filler 43 stands for an arbitrary symbol; it only has to differ from kSpaceId, so that
    // the spaces are exactly where the case puts them.
    auto ids_with_spaces = [](size_t n, std::vector<size_t> spaces) {
        std::vector<int64_t> ids(n, 43);
        for (size_t p : spaces) ids[p] = tts::kSpaceId;
        return ids;
    };
    // Cuts the way synthesize() does, starting each chunk at the end of the last. It ends only
    // because chunk_end() returns a position past its start.
    auto chunks = [](const std::vector<int64_t>& ids) {
        std::vector<size_t> ends;
        for (size_t s = 0; s < ids.size(); s = ends.back()) ends.push_back(tts::chunk_end(ids, s));
        return ends;
    };
    // Exactly 510 ids fit in one chunk, so the spaces at 3 and 100 are not used for a cut.
    EXPECT_EQ(chunks(ids_with_spaces(510, {3, 100})), (std::vector<size_t>{510}));
    EXPECT_EQ(chunks(ids_with_spaces(600, {100, 400, 550})), (std::vector<size_t>{401, 600}));
    // With no space to be found the cut falls at the full 510 ids, even inside a word.
    EXPECT_EQ(chunks(ids_with_spaces(1200, {})), (std::vector<size_t>{510, 1020, 1200}));
    // The window's last id is a space; a space just past it does not count.
    EXPECT_EQ(chunks(ids_with_spaces(600, {509})), (std::vector<size_t>{510, 600}));
    EXPECT_EQ(chunks(ids_with_spaces(600, {510})), (std::vector<size_t>{510, 600}));
    // The scan from 509 goes back as far as the start itself and finds the space there, giving a
    // chunk of one id. The next window runs from 1 to 510, has no space and ends at 511.
    EXPECT_EQ(chunks(ids_with_spaces(600, {0})), (std::vector<size_t>{1, 511, 600}));
    EXPECT_EQ(chunks(ids_with_spaces(511, {})), (std::vector<size_t>{510, 511}));
}

TEST(EngineTables, ModelSpeedIsClampedAroundThePitchCorrection) {
    struct Case {
        float requested, pitch, speed;
    };
    // The third case shows the lower clamp working twice: 0.2 is raised to 0.5, 0.5 / 1.06 is
    // 0.47, and that is raised to 0.5 again. In the last one 0.5 / 0.9 is 0.56, already in range,
    // so it is kept.
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f},
        {3.0f, 1.0f, 2.0f},
        {0.2f, 1.06f, 0.5f},
        {1.08f, 1.06f, 1.08f / 1.06f},
        {2.5f, 0.9f, 2.0f},
        {0.5f, 0.9f, 0.5f / 0.9f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(tts::model_speed(c.requested, c.pitch), c.speed) << c.requested << " / " << c.pitch;
}

TEST(EngineLoad, FailuresNameTheModelFileAndLeaveNothingBehind) {
    setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
    test_support::ModelDir models("components/tts/tests/make_voice_models.py");
    ASSERT_TRUE(models.made()) << models.command();

    const auto missing_dir = models.file("nothing-here");
    auto missing = Tts::load({missing_dir.string(), "af_heart", 1, 1.0f});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "Could not load narrator voice from " + (missing_dir / "morvane_int8.onnx").string());
    // The outer message names the file for the user, and the cause has to keep the underlying
    // reason, which names the path as well.
    ASSERT_NE(missing.error().cause(), nullptr);
    EXPECT_NE(missing.error().cause()->display().find((missing_dir / "morvane_int8.onnx").string()), std::string::npos)
        << missing.error().display();

    auto broken = Tts::load({models.file("broken").string(), "af_heart", 1, 1.0f});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(),
              "Could not load narrator voice from " + models.file("broken/morvane_int8.onnx").string());
    EXPECT_NE(broken.error().cause(), nullptr);

    // The model directory is a good one, so the capital A alone makes this fail. The error is the
    // bare voice message, without the text about the model file.
    auto voice = Tts::load({models.file("voice").string(), "Af_heart", 1, 1.0f});
    ASSERT_FALSE(voice);
    EXPECT_EQ(voice.error().display(), "unknown voice Af_heart");

    // A runtime library that cannot be had is an error, not a crash.
    setenv("ORT_DYLIB_PATH", models.file("no-libonnxruntime.so").c_str(), 1);
    auto no_runtime = Tts::load({models.file("voice").string(), "af_heart", 1, 1.0f});
    // Put back before the ASSERT below, which would otherwise leave the test with the wrong path
    // still set for the tests that follow.
    setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
    ASSERT_FALSE(no_runtime);
    EXPECT_EQ(no_runtime.error().message(),
              "Could not load narrator voice from " + models.file("voice/morvane_int8.onnx").string());
}

// The missing output goes unnoticed while loading, because run_chunk() asks for it by name only
// when it runs.
TEST(EngineLoad, ModelWithoutWaveformFailsEachSynthesisWithAnError) {
    setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
    test_support::ModelDir models("components/tts/tests/make_voice_models.py");
    ASSERT_TRUE(models.made()) << models.command();
    // A negative thread count loads with one thread.
    auto engine = Tts::load({models.file("no_waveform").string(), "bm_fable", -3, 1.0f});
    ASSERT_TRUE(engine) << engine.error().display();
    EXPECT_EQ((*engine)->voice(), "bm_fable");
    // The second round shows that the first failure released the session lock; otherwise this call
    // would wait forever.
    for (int i = 0; i < 2; ++i) {
        Recorder pieces;
        auto result = (*engine)->synthesize_with("Water boils.", "en", nullptr, pieces);
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().display().find("waveform"), std::string::npos) << result.error().display();
        EXPECT_TRUE(pieces.pieces.empty());
    }
}

TEST_F(EngineTest, VoiceAndLanguageSelectionAndTheCacheKey) {
    struct Case {
        std::string selected, language, voice;
    };
    // A selected voice is kept where it suits the language. Hindi, French and Spanish bring their
    // own voice when it does not. For "de", "" and "EN", the a and b voices are kept, while
    // em_alex gives way to af_heart.
    const Case cases[] = {
        {"hm_omega", "hi", "hm_omega"}, {"hm_omega", "en", "af_heart"}, {"hm_omega", "fr", "ff_siwis"},
        {"bm_fable", "de", "bm_fable"}, {"bm_fable", "hi", "hf_alpha"}, {"bm_fable", "es", "em_alex"},
        {"bf_isabella", "en", "bf_isabella"}, {"am_puck", "", "am_puck"}, {"ff_siwis", "en", "af_heart"},
        {"em_alex", "es", "em_alex"}, {"em_alex", "EN", "af_heart"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tts().set_voice(c.selected));
        EXPECT_EQ(tts().voice_for_language(c.language), c.voice) << c.selected << " speaking " << c.language;
    }

    ASSERT_TRUE(tts().set_voice("bm_fable"));
    // A refused name must leave the earlier choice as it was.
    auto unknown = tts().set_voice("BM_FABLE");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().display(), "unknown voice BM_FABLE");
    EXPECT_EQ(tts().voice(), "bm_fable");

    auto upper = tts().set_language("EN");
    ASSERT_FALSE(upper);
    EXPECT_EQ(upper.error().display(), "Unsupported narration language: EN");
    EXPECT_EQ(tts().language(), "en");
    // The language changes the voice that voice() reports, not the one that was selected. French
    // gives ff_siwis, and going back to English brings bm_fable back without selecting it again.
    ASSERT_TRUE(tts().set_language("fr"));
    EXPECT_EQ(tts().language(), "fr");
    EXPECT_EQ(tts().voice(), "ff_siwis");
    ASSERT_TRUE(tts().set_language("en"));
    EXPECT_EQ(tts().voice(), "bm_fable");

    // The cache key: voice, default style, notation rules.
    ASSERT_TRUE(tts().set_voice("af_heart"));
    {
        EXPECT_EQ(tts().emotion(), Emotion::WarmTeacher);
        EXPECT_EQ(tts().cache_voice_for_language("The cell divides.", "en"), "morvane-v1.3-af_heart-warm-teacher");
        // The notation suffix appears just for text the notation rules act on, so the key of a
        // plain sentence does not depend on them.
        EXPECT_EQ(tts().cache_voice_for_language("Here x^2 grows.", "en"), "morvane-v1.3-af_heart-warm-teacher-notation2");
        // The sentence's own style plays no part.
        EXPECT_EQ(tts().cache_voice_for_language("[tag:happy] Great!", "en"), "morvane-v1.3-af_heart-warm-teacher");

        tts().set_emotion(Emotion::Happy);
        ASSERT_TRUE(tts().set_voice("hm_omega"));
        EXPECT_EQ(tts().emotion(), Emotion::Happy);
        // The key carries the voice that will speak the language, not the selected one: hm_omega
        // is selected in both lines, but French is stored under ff_siwis.
        EXPECT_EQ(tts().cache_voice_for_language("", "hi"), "morvane-v1.3-hm_omega-happy");
        EXPECT_EQ(tts().cache_voice_for_language("", "fr"), "morvane-v1.3-ff_siwis-happy");
    }
}

TEST_F(EngineTest, SentenceInEachLanguageBecomesItsIdsAndA24000HzWavFile) {
    struct Case {
        std::string language, text, symbols;
    };
    // The danda has no symbol in the voice's vocabulary and is dropped.
    const Case cases[] = {
        {"en", "The cell divides.", "ðə sˈɛl dəvˈIdz."},
        {"hi", "पानी उबलता है।", "pˈaːni ˈʊbəltaː hɛː"},
        {"es", "El agua hierve.", "el ˈaɣwa jˈeɾβe."},
        {"fr", "L'eau bout.", "lˈo bˈu."},
    };
    auto english = tts().prepare("The cell divides.", "en");
    ASSERT_TRUE(english);
    // The ids are written out once as numbers, because symbols() reads the engine's own vocabulary
    // and would not notice if that were renumbered. The first three, 81, 83 and 16, are ð, ə and
    // the space.
    EXPECT_EQ(english->ids, (std::vector<int64_t>{81, 83, 16, 61, 156, 86, 54, 16, 46, 83, 64, 156, 25, 46, 68, 4}));

    const auto wav = models_->file("sentence.wav");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        auto u = tts().prepare(c.text, c.language);
        ASSERT_TRUE(u) << u.error().display();
        EXPECT_EQ(symbols(u->ids), c.symbols) << u->phonemes;

        Recorder pieces;
        auto result = tts().synthesize_with(c.text, c.language, nullptr, pieces);
        ASSERT_TRUE(result) << result.error().display();
        EXPECT_EQ(result->sample_rate, 24000u);
        EXPECT_FALSE(result->cancelled);
        expect_pieces(pieces.pieces, expected_pieces(*u));
        // These sentences are far shorter than 510 ids, so there is one chunk and no breath, and
        // the samples can be compared with that one piece.
        ASSERT_EQ(pieces.pieces.size(), 1u);
        EXPECT_EQ(result->samples, pieces.pieces[0]);
        EXPECT_LE(result->first_audio_ms, result->total_ms);

        ASSERT_TRUE(tts::write_audio_cache_wav(wav, result->sample_rate, result->samples));
        auto back = tts::read_audio_cache_wav(wav);
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_EQ(back->sample_rate, 24000u);
        // Exact equality: the cache file must give back the float samples without rounding.
        EXPECT_EQ(back->samples, result->samples);
    }
}


// The English road reads an abbreviation, a time and a slashed date as words,
// the date in the voice's own order, with no stop in mid-sentence.
TEST_F(EngineTest, EnglishDatesTimesAndAbbreviationsAreReadAsWords) {
    // One text, two readings: the stop in "Dr." must not become a pause, and 12/03 depends on the
    // voice. af_heart says December third; bf_isabella, whose name starts with b, says the twelfth
    // of March.
    const char* text = "Dr. Smith met us at 9:30 on 12/03/2024.";
    auto american = tts().prepare(text, "en");
    ASSERT_TRUE(american) << american.error().display();
    EXPECT_EQ(symbols(american->ids),
              "dˈɑktəɹ smˈɪθ mˈɛt ˌʌs æt nˈIn θˈɜɹɾi ˌɔn disˈɛmbəɹ θˈɜɹd twˈɛnti twˈɛnti fˈɔɹ.");
    ASSERT_TRUE(tts().set_voice("bf_isabella"));
    auto british = tts().prepare(text, "en");
    ASSERT_TRUE(british) << british.error().display();
    EXPECT_EQ(symbols(british->ids),
              "dˈɒktə smˈɪθ mˈɛt ˌʌs at nˈIn θˈɜːti ˌɒn ðə twˈɛlfθ ɒv mˈɑːʧ twˈɛnti twˈɛnti fˈɔː.");
}

// The multilingual pronunciation is read on the first sentence that needs
// it; sentences asking for it at once all get it, read once.
TEST_F(EngineTest, TheFirstSentencesInOtherLanguagesShareOneReadingOfThePronunciation) {
    // A new engine is needed, since the shared one may have read the pronunciation data in an
    // earlier test.
    auto fresh = Tts::load({models_->file("voice").string(), "af_heart", 0, 1.0f});
    ASSERT_TRUE(fresh) << fresh.error().display();
    const Tts& engine = **fresh;
    // Sized before the threads start, so each writes to its own element and no lock is needed.
    // prepare() does not take the session lock, so the six calls can truly meet in the first
    // reading.
    std::vector<std::string> heard(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < heard.size(); ++i)
        threads.emplace_back([&, i] {
            const bool spanish = i % 2 == 0;
            auto u = engine.prepare(spanish ? "El agua hierve." : "L'eau bout.", spanish ? "es" : "fr");
            heard[i] = u ? symbols(u->ids) : u.error().display();
        });
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < heard.size(); ++i) EXPECT_EQ(heard[i], i % 2 == 0 ? "el ˈaɣwa jˈeɾβe." : "lˈo bˈu.");
}

// About 1100 ids: three chunks.
std::string long_text() {
    // The repeats end in a space, so every window of 510 ids has a place to cut.
    std::string text;
    for (int i = 0; i < 21; ++i) text += "The green plant turns light into sugar and air, ";
    return text + "and so it grows.";
}

TEST_F(EngineTest, LongTextIsCutAtSpacesAndCancelStopsBetweenChunks) {
    const std::string text = long_text();
    auto u = tts().prepare(text, "en");
    ASSERT_TRUE(u) << u.error().display();
    // The bounds are 1020 and 1530 ids. Chunks end at spaces and so are often shorter than 510,
    // which is why the piece count below is checked as well.
    ASSERT_GT(u->ids.size(), 2 * tts::kMaxChunkIds);
    ASSERT_LT(u->ids.size(), 3 * tts::kMaxChunkIds);

    Recorder pieces;
    auto result = tts().synthesize_with(text, "en", nullptr, pieces);
    ASSERT_TRUE(result) << result.error().display();
    // Three chunks with a pause and breath before the second and the third.
    ASSERT_EQ(pieces.pieces.size(), 5u);
    expect_pieces(pieces.pieces, expected_pieces(*u));
    // Each chunk but the last ends with a space, so no word is split.
    for (size_t s = 0, e; s < u->ids.size(); s = e) {
        e = tts::chunk_end(u->ids, s);
        EXPECT_LE(e - s, tts::kMaxChunkIds);
        if (e < u->ids.size()) {
            EXPECT_EQ(u->ids[e - 1], tts::kSpaceId);
        }
    }
    // The returned samples are all the pieces in order, breaths included, so playing the pieces
    // and playing the result sound the same.
    std::vector<float> joined;
    for (const auto& piece : pieces.pieces) joined.insert(joined.end(), piece.begin(), piece.end());
    EXPECT_EQ(result->samples, joined);
    EXPECT_LT(result->first_audio_ms, result->total_ms);

    // Cancel.
    {
        // The flag is already up, so synthesize() returns before prepare() and both times are
        // exactly zero.
        std::atomic<bool> cancel{true};
        Recorder none;
        auto before = tts().synthesize_with("The cell divides.", "en", &cancel, none);
        ASSERT_TRUE(before) << before.error().display();
        EXPECT_TRUE(before->cancelled);
        EXPECT_TRUE(before->samples.empty());
        EXPECT_EQ(before->first_audio_ms, 0.0);
        EXPECT_EQ(before->total_ms, 0.0);
        EXPECT_EQ(before->sample_rate, 24000u);
        EXPECT_TRUE(none.pieces.empty());

        // Set while the first chunk is handed over: nothing after it follows.
        cancel = false;
        std::vector<std::vector<float>> pieces;
        // The flag goes up inside the sink. The loop looks at it before the second model run, so
        // not even the breath follows, yet the first chunk is still added to the samples.
        auto during = tts().synthesize_with(long_text(), "en", &cancel, [&](std::span<const float> piece) {
            pieces.emplace_back(piece.begin(), piece.end());
            cancel = true;
        });
        ASSERT_TRUE(during) << during.error().display();
        EXPECT_TRUE(during->cancelled);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(during->samples, pieces[0]);
        EXPECT_LE(during->first_audio_ms, during->total_ms);

        // A flag that is there but never raised must behave like no flag at all.
        std::atomic<bool> clear{false};
        auto uncancelled = tts().synthesize_with("The end.", "en", &clear);
        ASSERT_TRUE(uncancelled);
        EXPECT_FALSE(uncancelled->cancelled);
        EXPECT_FALSE(uncancelled->samples.empty());
    }
}

TEST_F(EngineTest, StyleVoiceAndSpeedReachTheModel) {
    struct Case {
        std::string selected, language, text;
        Emotion style;
        std::string voice;
        int64_t model_voice;
    };
    const Case cases[] = {
        // A question without other cues is surprised: faster, pitched up.
        {"af_heart", "en", "Why does ice float?", Emotion::Surprised, "af_heart", 0},
        {"am_puck", "en", "[tag:sad] The end.", Emotion::Sad, "am_puck", 2},
        // No tag and no cue: the engine's default style.
        {"bm_fable", "en", "The end.", Emotion::WarmTeacher, "bm_fable", 3},
        {"bf_isabella", "hi", "पानी", Emotion::WarmTeacher, "hf_alpha", 4},
        {"hm_omega", "hi", "पानी", Emotion::WarmTeacher, "hm_omega", 5},
        {"af_heart", "fr", "[style:happy] Bonjour", Emotion::Happy, "ff_siwis", 6},
        {"af_heart", "es", "Hola", Emotion::WarmTeacher, "em_alex", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + c.selected);
        ASSERT_TRUE(tts().set_voice(c.selected));
        auto u = tts().prepare(c.text, c.language);
        ASSERT_TRUE(u) << u.error().display();
        EXPECT_EQ(u->style, c.style);
        EXPECT_EQ(u->voice, c.voice);
        EXPECT_EQ(u->model_voice, c.model_voice);
        // The engine's speed is 1.0, so the style's speed factor is the whole request.
        EXPECT_FLOAT_EQ(u->model_speed, tts::model_speed(c.style.speed_factor(), c.style.pitch_factor()));
        EXPECT_EQ(u->text.find('['), std::string::npos);

        Recorder pieces;
        auto result = tts().synthesize_with(c.text, c.language, nullptr, pieces);
        ASSERT_TRUE(result) << result.error().display();
        expect_pieces(pieces.pieces, expected_pieces(*u));
    }

    auto surprised = tts().prepare("Why does ice float?", "en");
    // The speed factor 1.08 divided by the pitch factor 1.06 gives about 1.019, well inside the
    // clamp.
    EXPECT_FLOAT_EQ(surprised->model_speed, 1.08f / 1.06f);
    // Neutral can still be the final style, when the text has neither tag nor cue and the engine's
    // default is Neutral.
    tts().set_emotion(Emotion::Neutral);
    auto neutral = tts().prepare("The end.", "en");
    EXPECT_EQ(neutral->style, Emotion::Neutral);
    EXPECT_FLOAT_EQ(neutral->model_speed, 1.0f);

    // British voices speak the British lexicon.
    {
        ASSERT_TRUE(tts().set_voice("am_puck"));
        auto us = tts().prepare("Water for the car.", "en");
        ASSERT_TRUE(tts().set_voice("bm_fable"));
        auto gb = tts().prepare("Water for the car.", "en");
        // A second British voice must give the same phonemes, since the voice chooses the lexicon
        // and nothing more in it.
        ASSERT_TRUE(tts().set_voice("bf_isabella"));
        auto gb2 = tts().prepare("Water for the car.", "en");
        ASSERT_TRUE(us && gb && gb2);
        EXPECT_EQ(us->phonemes, "wˈɔɾəɹ fɔɹ ðə kˈɑɹ.");
        EXPECT_EQ(gb->phonemes, "wˈɔːtə fɔː ðə kˈɑː.");
        EXPECT_EQ(gb2->phonemes, gb->phonemes);
    }
}

TEST_F(EngineTest, ErrorsEndOnlyTheirOwnSynthesis) {
    struct Case {
        std::string text, language, error;
    };
    // The first three leave no ids: a tag with no words, empty text, and a lone danda, which has
    // no symbol. German fails earlier, in the multilingual step, which takes every language but
    // "en".
    const Case cases[] = {
        {"[tag:happy]", "en", "Could not pronounce this text"},
        {"", "en", "Could not pronounce this text"},
        {"।", "hi", "Could not pronounce this text"},
        {"Guten Tag", "de", "Unsupported pronunciation language"},
    };
    for (const Case& c : cases) {
        Recorder pieces;
        auto result = tts().synthesize_with(c.text, c.language, nullptr, pieces);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().display(), c.error) << c.text;
        EXPECT_TRUE(pieces.pieces.empty());
    }

    // A failure inside the model lock does not disable the voice.
    {
        // The sink throws while synthesize() holds the session lock. The exception is caught there
        // and its text becomes the cause of the returned error.
        auto failed = tts().synthesize_with("The end.", "en", nullptr,
                                            [](std::span<const float>) { throw std::runtime_error("speaker gone"); });
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().display(), "Voice engine unavailable: speaker gone");

        // Takes the same lock again, so it would hang if the failed call had kept it.
        Recorder pieces;
        auto next = tts().synthesize_with("The end.", "en", nullptr, pieces);
        ASSERT_TRUE(next) << next.error().display();
        EXPECT_EQ(pieces.pieces.size(), 1u);
        auto warm = tts().prewarm();
        ASSERT_TRUE(warm) << warm.error().display();
        EXPECT_GT(*warm, 0.0);
    }
}

TEST_F(EngineTest, VoiceAndLanguageSwitchAcrossThreads) {
    const std::string text = long_text();
    auto first = tts().prepare(text, "en");
    ASSERT_TRUE(first);
    // Worked out before the switch below, because the utterance already holds its voice and style.
    const auto want = expected_pieces(*first);

    // While this synthesis holds the model, another thread switches voice
    // and language without waiting for it; this text keeps its voice.
    std::vector<std::vector<float>> pieces;
    auto result = tts().synthesize_with(text, "en", nullptr, [&](std::span<const float> piece) {
        if (pieces.empty()) {
            // Started from inside the sink, where the session lock is held, and joined at once. If
            // one of these setters needed that lock, the join would never return and the test
            // would hang.
            std::thread other([] {
                ASSERT_TRUE(tts().set_voice("am_puck"));
                ASSERT_TRUE(tts().set_language("fr"));
                tts().set_emotion(Emotion::Happy);
            });
            other.join();
        }
        pieces.emplace_back(piece.begin(), piece.end());
    });
    ASSERT_TRUE(result) << result.error().display();
    expect_pieces(pieces, want);

    std::string voice, language;
    std::thread reader([&] {
        // "en" is asked for explicitly, so this is the newly selected am_puck, while voice() below
        // follows the new language and gives ff_siwis.
        voice = tts().voice_for_language("en");
        language = tts().language();
    });
    reader.join();
    EXPECT_EQ(voice, "am_puck");
    EXPECT_EQ(language, "fr");
    EXPECT_EQ(tts().voice(), "ff_siwis");
    auto next = tts().prepare("The end.", "en");
    EXPECT_EQ(next->model_voice, 2);
    EXPECT_EQ(next->style, Emotion::Happy);

    // Syntheses from many threads take turns, each with one voice.
    {
        const std::string text = "The cell divides.";
        std::vector<std::vector<std::vector<float>>> candidates;
        // All four are English voices, which "en" leaves as they are, so these candidates cover
        // each voice the switcher can set. The style stays Happy from above and is not changed
        // again.
        for (const char* voice : {"af_heart", "am_puck", "bf_isabella", "bm_fable"}) {
            ASSERT_TRUE(tts().set_voice(voice));
            auto u = tts().prepare(text, "en");
            ASSERT_TRUE(u);
            candidates.push_back(expected_pieces(*u));
        }

        std::atomic<int> inside{0};
        std::atomic<int> overlaps{0};
        std::atomic<int> unmatched{0};
        std::atomic<bool> done{false};
        std::thread switcher([&] {
            const char* voices[] = {"af_heart", "am_puck", "bf_isabella", "bm_fable"};
            // Runs until done is set, which must happen after the speakers are joined and before
            // this thread is, or its join would never end.
            for (int i = 0; !done; ++i) (void)tts().set_voice(voices[i % 4]);
        });
        std::vector<std::thread> speakers;
        for (int t = 0; t < 4; ++t) {
            speakers.emplace_back([&] {
                for (int i = 0; i < 5; ++i) {
                    std::vector<std::vector<float>> pieces;
                    auto result = tts().synthesize_with(text, "en", nullptr, [&](std::span<const float> piece) {
                        // fetch_add() returns the count before the addition, so anything but 0
                        // means another thread is in its sink at that moment. The sleep widens the
                        // gap in which such an overlap would be caught.
                        if (inside.fetch_add(1) != 0) ++overlaps;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        pieces.emplace_back(piece.begin(), piece.end());
                        inside.fetch_sub(1);
                    });
                    bool matched = false;
                    // The text fits one chunk, so there is no clock-seeded breath and whole
                    // results can be compared. Ids from one voice with the voice index of another
                    // would match no candidate.
                    for (const auto& want : candidates) matched = matched || (result && pieces == want);
                    if (!matched) ++unmatched;
                }
            });
        }
        for (auto& speaker : speakers) speaker.join();
        done = true;
        switcher.join();
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(unmatched.load(), 0);
    }
}

}  // namespace engine_test
