// The narration audio cache's WAV files: the exact layout (as sox reads it
// too), a bit-identical round trip, replacement by rename, and the errors of
// writing and reading.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "common/child_process.h"
#include "fixtures/temp_dir.h"
#include "tts/wav.h"

namespace wav_test {

// GoogleTest builds a new fixture object for each test, so files from one test do not appear in
// the folder listings of another.
class WavTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = scratch_.path(); }

    // Reads the raw file without the cache's own reader, so a mistake shared by writer and reader
    // cannot hide. A file that cannot be opened gives an empty vector, which the size checks then
    // catch.
    std::vector<uint8_t> bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Little-endian: 3C 77 01 00 gives 0x1773C, which is 96060. The top byte is widened to
    // unsigned before its shift because a value of 0x80 or more would not fit a signed int. The
    // caller must make sure that four bytes exist at the offset.
    static uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }

    test_support::TempDir scratch_{"qd-wav"};
    std::filesystem::path dir_;
};

TEST_F(WavTest, OneSecondIsTheFixedHeaderAndItsSamples) {
    std::vector<float> samples(24000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.01f);
    const auto path = dir_ / "page-12-sentence-0.wav";
    ASSERT_TRUE(tts::write_audio_cache_wav(path, 24000, samples));

    auto b = bytes(path);
    // 24000 samples of four bytes follow a header of 68. The size is asserted first because the
    // checks below index into the buffer.
    ASSERT_EQ(b.size(), 68u + 96000u);
    const uint8_t header[68] = {
        'R', 'I', 'F', 'F', 0x3C, 0x77, 0x01, 0x00, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
        40, 0, 0, 0, 0xFE, 0xFF, 1, 0, 0xC0, 0x5D, 0, 0, 0x00, 0x77, 0x01, 0x00,
        4, 0, 32, 0, 22, 0, 32, 0, 1, 0, 0, 0,
        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
        'd', 'a', 't', 'a', 0x00, 0x77, 0x01, 0x00,
    };
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 68), std::vector<uint8_t>(header, header + 68));
    // The RIFF size leaves out the first eight bytes of the file: 96068 - 8 = 96060.
    EXPECT_EQ(u32(b, 4), 96060u);
    EXPECT_EQ(u32(b, 64), 96000u);
    // Compares the file with the floats as they lie in memory, so the test expects a little-endian
    // machine.
    EXPECT_EQ(std::memcmp(b.data() + 68, samples.data(), 96000), 0);

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process, and a file created by another thread in between would get wider permissions.
    const mode_t mask = umask(0);
    umask(mask);
    // With a mask of 022 this expects 0644. A file left with owner-only permissions after the
    // rename would fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(WavTest, SoxReadsTheFormat) {
    const auto path = dir_ / "tone.wav";
    ASSERT_TRUE(tts::write_audio_cache_wav(path, 24000, std::vector<float>(2400, 0.25f)));
    // soxi answers one question per run.
    auto soxi = [&](const std::string& option) {
        auto child = common::spawn_child({"/usr/bin/soxi", {option, path.string()}, {}, {}});
        // Failures come back as text that matches none of the expected answers, so the comparison
        // below fails and prints the reason.
        if (!child) return child.error().display();
        auto run = child->finish_within(std::chrono::seconds(20));
        if (!run || !run->status.success()) return std::string("soxi failed");
        return run->out.bytes;
    };
    EXPECT_EQ(soxi("-r"), "24000\n");
    EXPECT_EQ(soxi("-c"), "1\n");
    EXPECT_EQ(soxi("-b"), "32\n");
    EXPECT_EQ(soxi("-e"), "Floating Point PCM\n");
    EXPECT_EQ(soxi("-s"), "2400\n");
}

// Writing again over a file that a reader has open: the reader still reads
// the old file to its end, and no temporary file stays in the folder.
TEST_F(WavTest, RewriteReplacesTheFileWhole) {
    const auto path = dir_ / "page-1-sentence-0.wav";
    const std::vector<float> first(1000, 0.5f);
    ASSERT_TRUE(tts::write_audio_cache_wav(path, 24000, first));
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader);

    // The new content is shorter on purpose. Had the writer truncated the existing file, the open
    // reader would find 108 bytes in place of the old 4068.
    ASSERT_TRUE(tts::write_audio_cache_wav(path, 24000, std::vector<float>(10, -0.5f)));
    // The old content is read only now, after the rewrite; the open handle still refers to the
    // replaced file.
    std::vector<uint8_t> old{std::istreambuf_iterator<char>(reader), {}};
    ASSERT_EQ(old.size(), 68u + 4000u);
    EXPECT_EQ(std::memcmp(old.data() + 68, first.data(), 4000), 0);
    EXPECT_EQ(bytes(path).size(), 68u + 40u);

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    // A temporary file left behind would add a second name to this list.
    EXPECT_EQ(names, std::vector<std::string>{"page-1-sentence-0.wav"});
}

TEST_F(WavTest, SamplesReadBackBitForBit) {
    // Values that a conversion could damage: negative zero, a subnormal (1e-42), samples beyond
    // the range of -1 to 1 that clipping would change, and an infinity.
    const std::vector<float> samples = {0.0f, -0.0f, 1.0f, -1.0f, 3.5f, 1e-42f, std::numeric_limits<float>::max(),
                                        -std::numeric_limits<float>::infinity(), 0.123456789f};
    const auto path = dir_ / "a.wav";
    ASSERT_TRUE(tts::write_audio_cache_wav(path, 16000, samples));
    auto back = tts::read_audio_cache_wav(path);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(back->sample_rate, 16000u);
    ASSERT_EQ(back->samples.size(), samples.size());
    // Compares bytes because 0.0f == -0.0f holds, so comparing values would miss a lost sign.
    EXPECT_EQ(std::memcmp(back->samples.data(), samples.data(), samples.size() * 4), 0);

    // Writing again replaces the whole file.
    ASSERT_TRUE(tts::write_audio_cache_wav(path, 24000, std::vector<float>(3, 0.25f)));
    EXPECT_EQ(bytes(path).size(), 68u + 12u);
    back = tts::read_audio_cache_wav(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples, std::vector<float>(3, 0.25f));

    // No samples is a valid recording: it is written as a file that reads back without an error.
    ASSERT_TRUE(tts::write_audio_cache_wav(path, 24000, {}));
    back = tts::read_audio_cache_wav(path);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_TRUE(back->samples.empty());
}

TEST_F(WavTest, ErrorsNameTheFile) {
    const auto nowhere = dir_ / "missing-folder" / "a.wav";
    auto written = tts::write_audio_cache_wav(nowhere, 24000, std::vector<float>(4, 0.0f));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "creating audio cache " + nowhere.string());
    // The message names the file and the cause carries the reason, so both are checked. The writer
    // does not create missing folders either.
    ASSERT_NE(written.error().cause(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(nowhere));

    // A folder in the way of the final name: the rename fails and the
    // temporary file goes again.
    const auto folder = dir_ / "taken.wav";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder / "inside");
    auto blocked = tts::write_audio_cache_wav(folder, 24000, std::vector<float>(4, 0.0f));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "creating audio cache " + folder.string());
    size_t entries = 0;
    // The iterator does not descend, so "inside" is not counted and "taken.wav" must be the one
    // entry. The extension check catches a temporary file with another ending, and the count
    // catches one that also ends in ".wav".
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().extension(), ".wav") << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 1u);

    auto missing = tts::read_audio_cache_wav(nowhere);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "opening audio cache " + nowhere.string());

    // 16-bit samples are not the cache's format.
    const auto pcm = dir_ / "pcm.wav";
    SF_INFO info{};
    info.samplerate = 24000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(pcm.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    short frames[4] = {1, 2, 3, 4};
    sf_write_short(file, frames, 4);
    // Closing completes the file, so this has to come before it is read back. The result is a
    // valid WAV that is refused for its sample format alone.
    sf_close(file);
    auto not_float = tts::read_audio_cache_wav(pcm);
    ASSERT_FALSE(not_float);
    EXPECT_EQ(not_float.error().display(), "opening audio cache " + pcm.string() + ": the samples are not 32-bit floats");

    const auto junk = dir_ / "junk.wav";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the read. Both tags stand at their proper offsets, 0 and 8, so a reader checking just those
    // would accept it.
    std::ofstream(junk) << "RIFF....WAVE but nothing else";
    auto unreadable = tts::read_audio_cache_wav(junk);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().message(), "opening audio cache " + junk.string());
}

}  // namespace wav_test
