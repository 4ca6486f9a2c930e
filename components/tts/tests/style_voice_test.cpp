// The voice engine with a stand-in acoustic model that takes a "style" row
// (the real voices' style files beside it) instead of a voice index: its
// waveform echoes the ids, the speed and the 256 style values it was given,
// so the tests see which row of which voice file each chunk got.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures/temp_dir.h"
#include "models/model_dir.h"
#include "tts/tts.h"

namespace style_voice_test {

namespace fs = std::filesystem;
using tts::Tts;

constexpr size_t kHold = 32;
constexpr size_t kRowFloats = 256;

// Row `row` of a voice file, read by hand: 256 little-endian floats at byte 1024 * row.
std::vector<float> style_row(const fs::path& file, size_t row) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(row * kRowFloats * 4));
    std::vector<unsigned char> bytes(kRowFloats * 4);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::vector<float> out;
    for (size_t i = 0; i < kRowFloats; ++i) {
        const unsigned char* p = bytes.data() + 4 * i;
        out.push_back(std::bit_cast<float>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                           std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24));
    }
    return out;
}

std::vector<float> stand_in_waveform(std::span<const int64_t> ids, float speed, const std::vector<float>& style) {
    std::vector<float> out;
    auto hold = [&](float v) { out.insert(out.end(), kHold, v); };
    hold(0.0f);
    for (int64_t id : ids) hold(static_cast<float>(id) * (1.0f / 256.0f));
    hold(0.0f);
    hold(speed);
    out.insert(out.end(), style.begin(), style.end());
    return out;
}

// The chunk audio a synthesis of `u` must deliver when `voices` holds the voice files.
std::vector<std::vector<float>> expected_chunks(const tts::Utterance& u, const fs::path& voices) {
    std::vector<std::vector<float>> chunks;
    for (size_t s = 0; s < u.ids.size();) {
        const size_t e = tts::chunk_end(u.ids, s);
        const auto row = style_row(voices / (u.voice + ".bin"), std::min<size_t>(e - s, 509));
        chunks.push_back(tts::shape_chunk(stand_in_waveform(std::span(u.ids).subspan(s, e - s), u.model_speed, row),
                                          u.style, tts::kSampleRate, u.text));
        s = e;
    }
    return chunks;
}

// Every piece a synthesis hands over but the pauses with their breaths.
std::vector<std::vector<float>> spoken_chunks(Tts& engine, const std::string& text, const std::string& language) {
    std::vector<std::vector<float>> pieces;
    auto result = engine.synthesize_with(text, language, nullptr, [&](std::span<const float> piece) {
        pieces.emplace_back(piece.begin(), piece.end());
    });
    EXPECT_TRUE(result) << result.error().display();
    std::vector<std::vector<float>> chunks;
    for (size_t i = 0; i < pieces.size(); i += 2) chunks.push_back(pieces[i]);
    return chunks;
}

// One word of 600 ids without a space, "a-a-...-a" (the parts' readings are
// joined): its first chunk is as long as a chunk can be.
const std::string kLongWord = [] {
    std::string word = "a";
    for (int i = 1; i < 600; ++i) word += "-a";
    return word;
}();

class StyleVoice : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("ORT_DYLIB_PATH", QD_ONNXRUNTIME_LIBRARY, 1);
        models_ = new test_support::ModelDir("components/tts/tests/make_voice_models.py", QD_VOICE_FILES_DIR);
    }
    static void TearDownTestSuite() {
        delete models_;
        models_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(models_->made()) << models_->command(); }

    static test_support::ModelDir* models_;
};
test_support::ModelDir* StyleVoice::models_ = nullptr;

TEST_F(StyleVoice, EachChunkGetsTheChosenVoicesRowForItsLength) {
    auto engine = Tts::load({models_->file("style").string(), "af_heart", 1, 1.0f});
    ASSERT_TRUE(engine) << engine.error().display();
    Tts& tts = **engine;
    const fs::path voices = QD_VOICE_FILES_DIR;

    struct Case {
        std::string voice, language, text;
        std::vector<size_t> chunk_ids;  // the ids of each chunk, so each row is known
    };
    const Case cases[] = {
        {"af_heart", "en", "The cell divides.", {16}},
        {"bm_fable", "en", "The cell divides.", {16}},
        {"af_heart", "en", kLongWord, {510, 90}},
        {"bm_fable", "en", kLongWord, {510, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice + " " + c.text.substr(0, 20));
        ASSERT_TRUE(tts.set_voice(c.voice));
        auto u = tts.prepare(c.text, c.language);
        ASSERT_TRUE(u) << u.error().display();
        ASSERT_EQ(u->voice, c.voice);
        std::vector<size_t> lengths;
        for (size_t s = 0, e; s < u->ids.size(); s = e) lengths.push_back((e = tts::chunk_end(u->ids, s)) - s);
        ASSERT_EQ(lengths, c.chunk_ids);

        auto chunks = spoken_chunks(tts, c.text, c.language);
        auto want = expected_chunks(*u, voices);
        ASSERT_EQ(chunks.size(), want.size());
        for (size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i], want[i]) << "chunk " << i;
    }

    // The voices differ, and so do a row and its neighbour: a wrong voice, row or offset shows.
    EXPECT_NE(style_row(voices / "af_heart.bin", 16), style_row(voices / "bm_fable.bin", 16));
    EXPECT_NE(style_row(voices / "af_heart.bin", 509), style_row(voices / "af_heart.bin", 508));
    EXPECT_NE(style_row(voices / "af_heart.bin", 16), style_row(voices / "af_heart.bin", 15));
}

TEST_F(StyleVoice, AVoiceFileThatCannotBeUsedFailsItsVoiceOnlyAndEachFileIsReadOnce) {
    test_support::TempDir folder;
    fs::copy_file(models_->file("style/morvane_int8.onnx"), folder.path() / "morvane_int8.onnx");
    const fs::path voices = folder.path() / "voices";
    fs::create_directories(voices);
    fs::copy_file(fs::path(QD_VOICE_FILES_DIR) / "af_heart.bin", voices / "af_heart.bin");
    std::ofstream(voices / "am_puck.bin", std::ios::binary) << std::string(1000, '\1');
    std::ofstream(voices / "bf_isabella.bin", std::ios::binary) << std::string(522240 + 4, '\1');
    fs::create_directories(voices / "hm_omega.bin");

    auto engine = Tts::load({folder.path().string(), "af_heart", 1, 1.0f});
    ASSERT_TRUE(engine) << engine.error().display();
    Tts& tts = **engine;
    auto u = tts.prepare("The cell divides.", "en");
    ASSERT_TRUE(u);
    const auto first = expected_chunks(*u, QD_VOICE_FILES_DIR);
    EXPECT_EQ(spoken_chunks(tts, "The cell divides.", "en"), first);

    struct Case {
        std::string voice, language, cause;
    };
    const Case cases[] = {
        {"bm_fable", "en", "No such file or directory"},
        {"am_puck", "en", "it holds 1000 bytes where a voice has 522240"},
        {"bf_isabella", "en", "it holds more bytes where a voice has 522240"},
        {"hm_omega", "hi", "Is a directory"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tts.set_voice(c.voice));
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto failed = tts.synthesize_with(c.language == "hi" ? "पानी" : "The end.", c.language);
            ASSERT_FALSE(failed) << c.voice;
            EXPECT_EQ(failed.error().message(), "Could not read narrator voice " + c.voice + " from " +
                                                    (voices / (c.voice + ".bin")).string());
            EXPECT_NE(failed.error().display().find(c.cause), std::string::npos) << failed.error().display();
        }
    }

    // A file once read is not read again: the voice speaks on from what it read.
    fs::resize_file(voices / "af_heart.bin", 10);
    ASSERT_TRUE(tts.set_voice("af_heart"));
    EXPECT_EQ(spoken_chunks(tts, "The cell divides.", "en"), first);

    // A file put right later is read then.
    fs::copy_file(fs::path(QD_VOICE_FILES_DIR) / "bm_fable.bin", voices / "bm_fable.bin");
    ASSERT_TRUE(tts.set_voice("bm_fable"));
    auto gb = tts.prepare("The end.", "en");
    ASSERT_TRUE(gb);
    EXPECT_EQ(spoken_chunks(tts, "The end.", "en"), expected_chunks(*gb, QD_VOICE_FILES_DIR));
}

}  // namespace style_voice_test
