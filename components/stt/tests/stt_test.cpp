// The recogniser over the real sherpa-onnx library with the stand-in
// Moonshine models: loading, file checks in order, and transcription.
#include "stt/stt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/sha256.h"
#include "fixtures.h"

namespace stt {
namespace stt_test {

namespace fs = std::filesystem;
using test::ScratchDir;

std::vector<float> tone(size_t n, float level = 0.1f) {
    std::vector<float> samples(n);
    for (size_t i = 0; i < n; ++i) samples[i] = level * std::sin(0.07f * static_cast<float>(i));
    return samples;
}

std::shared_ptr<Stt> standin() {
    auto stt = Stt::load(test::shared_standin(), 1);
    if (!stt) throw std::runtime_error(stt.error().display());
    return *stt;
}

TEST(Stt, TranscribesThroughTheLibraryFromTheShortestDecodedLength) {
    auto stt = standin();
    EXPECT_EQ(stt->transcribe(tone(1599)), "");
    EXPECT_EQ(stt->transcribe({}), "");
    EXPECT_EQ(stt->transcribe(tone(1600)), "what is entropy");
    EXPECT_EQ(stt->transcribe(tone(48000)), "what is entropy");
    EXPECT_EQ(stt->transcribe(std::vector<float>(16000, 0.0f)), "");
    stt->prewarm();
}

TEST(Stt, TextOfOnlySpacesIsEmpty) {
    ScratchDir dir;
    test::make_standin(dir.path(), {"a", "b"});
    // Both tokens are the word separator alone, which the library reads as a space.
    test::write_file(dir.path() / "tokens.txt", "<unk> 0\n<s> 1\n</s> 2\n\u2581 3\n\u2581 4\n");
    auto stt = Stt::load(dir.path(), 1);
    ASSERT_TRUE(stt) << stt.error().display();
    EXPECT_EQ((*stt)->transcribe(tone(16000)), "");
}

TEST(Stt, SeveralThreadsShareOneRecogniser) {
    auto stt = standin();
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < texts.size(); ++i)
        threads.emplace_back([&, i] { texts[i] = stt->transcribe(tone(8000 + 1000 * i)); });
    for (auto& t : threads) t.join();
    for (const auto& text : texts) EXPECT_EQ(text, "what is entropy");
}

void copy_standin(const fs::path& to) {
    for (const auto& entry : fs::directory_iterator(test::shared_standin()))
        fs::copy_file(entry.path(), to / entry.path().filename());
}

TEST(Stt, MissingFilesAreReportedInOrder) {
    const char* moonshine[] = {"preprocess.onnx", "encode.int8.onnx", "uncached_decode.int8.onnx",
                               "cached_decode.int8.onnx", "tokens.txt"};
    for (const char* missing : moonshine) {
        ScratchDir dir;
        copy_standin(dir.path());
        fs::remove(dir.path() / missing);
        auto stt = Stt::load(dir.path(), 1);
        ASSERT_FALSE(stt) << missing;
        EXPECT_EQ(stt.error().display(), "missing model file: " + (dir.path() / missing).string());
    }

    // An empty folder: the first file of the table is named.
    ScratchDir empty;
    auto none = Stt::load_from_folder(empty.path(), 1);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "missing model file: " + (empty.path() / "preprocess.onnx").string());

    // The Whisper encoder is there but not its decoder: Whisper is chosen and
    // its decoder named, even with every Moonshine file present.
    ScratchDir partial;
    copy_standin(partial.path());
    test::write_file(partial.path() / "small-encoder.int8.onnx", "not a model");
    auto whisper = Stt::load_from_folder(partial.path(), 1);
    ASSERT_FALSE(whisper);
    EXPECT_EQ(whisper.error().display(),
              "missing model file: " + (partial.path() / "small-decoder.int8.onnx").string());

    // A folder named like the encoder is not a regular file: Moonshine loads.
    ScratchDir folder;
    copy_standin(folder.path());
    fs::create_directory(folder.path() / "small-encoder.int8.onnx");
    EXPECT_TRUE(Stt::load_from_folder(folder.path(), 1));
}

TEST(Stt, FilesFailingTheirDigestNeverReachTheLibrary) {
    // Malformed Whisper files would end the process inside the library; the
    // digest check refuses them first.
    ScratchDir dir;
    copy_standin(dir.path());
    test::write_file(dir.path() / "small-encoder.int8.onnx", "truncated encoder");
    test::write_file(dir.path() / "small-decoder.int8.onnx", "truncated decoder");
    test::write_file(dir.path() / "small-tokens.txt", "tokens");
    const std::string expected(64, 'a');
    ModelDigests digests{{"small-encoder.int8.onnx", expected}};
    auto whisper = Stt::load_from_folder(dir.path(), 1, digests);
    ASSERT_FALSE(whisper);
    const fs::path encoder = dir.path() / "small-encoder.int8.onnx";
    EXPECT_EQ(whisper.error().display(),
              "model file " + encoder.string() + " does not match its SHA-256: expected " + expected + ", found " +
                  common::sha256_hex("truncated encoder"));

    // Matching digests, in either case, let the files through.
    auto tokens_sha = common::sha256_file_hex(dir.path() / "tokens.txt");
    ASSERT_TRUE(tokens_sha);
    std::string upper = *tokens_sha;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto moonshine = Stt::load(dir.path(), 1, {{"tokens.txt", upper}});
    ASSERT_TRUE(moonshine) << moonshine.error().display();
    EXPECT_EQ((*moonshine)->transcribe(tone(4000)), "what is entropy");

    // A damaged file without a digest is refused by the library as an error.
    test::write_file(dir.path() / "encode.int8.onnx", "damaged");
    auto damaged = Stt::load(dir.path(), 1);
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().message(), "failed to create Moonshine recognizer");

    auto wrong = Stt::load(dir.path(), 1, {{"cached_decode.int8.onnx", expected}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(),
              "model file " + (dir.path() / "cached_decode.int8.onnx").string() + " does not match its SHA-256");
}

}  // namespace stt_test
}  // namespace stt
