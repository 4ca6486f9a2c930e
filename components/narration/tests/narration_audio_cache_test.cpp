// Where a sentence's audio file lives, and which recorded paths count as
// cached: only regular files inside the cache root once links are followed.
#include <gtest/gtest.h>

#include <filesystem>

#include "narration/audio_cache.h"
#include "runtime/tests/support/runtime_rig.h"
#include "store/tests/store_test_util.h"
#include "tts/wav.h"

namespace narration_audio_cache_test {

namespace fs = std::filesystem;
using answer::prompts::Mode;
using runtime::narration::cached_audio_file;
using runtime::narration::narration_audio_cache_path;

// The path is built from the root, the book id, the style's folder, the voice key and a file name.
// The style folder carries a version, and the key depends on voice and language, so recordings
// made under different settings do not share a file.
TEST(NarrationAudioPath, BookStyleVoiceAndSentenceFolders) {
    auto voice = runtime::testing::stand_in_voice();
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->set_voice("af_heart"));
    // Only the start of the key is pinned; the full key is taken from the voice again for the
    // expected paths.
    const std::string key = voice->cache_voice_for_language("", "en");
    EXPECT_TRUE(key.starts_with("morvane-v1.3-af_heart-")) << key;

    // Id 55 and ordinal 12 differ so that the expected "page-12" shows which of them names the
    // file.
    const store::PageRecord page{55, 12, "text"};
    EXPECT_EQ(narration_audio_cache_path("/lib/audio", *voice, 7, page, Mode::Detailed, 0, "en"),
              fs::path("/lib/audio/7/detailed_page_v1") / key / "page-12-sentence-0.wav");
    EXPECT_EQ(narration_audio_cache_path("/lib/audio", *voice, -3, {1, 2, ""}, Mode::Story, 14, "hi"),
              fs::path("/lib/audio/-3/story_retelling_v2") / voice->cache_voice_for_language("", "hi") /
                  "page-2-sentence-14.wav");
}

TEST(NarrationAudioPath, OnlyFilesInsideTheRootAreCached) {
    store_test::TempDir dir;
    const fs::path root = dir.path() / "library" / "audio";
    fs::create_directories(root / "7" / "voice");
    fs::create_directories(dir.path() / "library" / "audio-old");
    fs::create_directories(dir.path() / "elsewhere");
    const fs::path inside = root / "7" / "voice" / "page-1-sentence-0.wav";
    const fs::path outside = dir.path() / "elsewhere" / "a.wav";
    // "audio-old" begins with the same letters as the root "audio". Comparing the paths as plain
    // strings would let this file in; the check must compare whole folder names.
    const fs::path neighbour = dir.path() / "library" / "audio-old" / "a.wav";
    // All three are real files, so a refusal of the outer two can only come from where they lie.
    for (const fs::path& file : {inside, outside, neighbour})
        ASSERT_TRUE(tts::write_audio_cache_wav(file, 24000, std::vector<float>(4, 0.5f)));
    // The two links point in opposite directions. "link-out.wav" lies inside the root but leads
    // out of it and is refused; "link-in.wav" lies outside, leads in and is accepted.
    fs::create_symlink(outside, root / "7" / "voice" / "link-out.wav");
    fs::create_symlink(inside, dir.path() / "elsewhere" / "link-in.wav");
    // The library folder reached through a link is still the same root.
    fs::create_directory_symlink(dir.path() / "library", dir.path() / "library-link");

    struct Case {
        std::string recorded;
        bool cached;
    };
    const Case cases[] = {
        {inside.string(), true},
        {(root / "7" / "." / "voice" / "page-1-sentence-0.wav").string(), true},
        {(dir.path() / "elsewhere" / "link-in.wav").string(), true},
        {(dir.path() / "library-link" / "audio" / "7" / "voice" / "page-1-sentence-0.wav").string(), true},
        {outside.string(), false},
        {neighbour.string(), false},
        {(root / ".." / ".." / "elsewhere" / "a.wav").string(), false},
        {(root / "7" / "voice" / "link-out.wav").string(), false},
        {(root / "7" / "voice" / "missing.wav").string(), false},
        {(root / "7" / "voice").string(), false},
        {root.string(), false},
        {"", false},
    };
    for (const auto& c : cases) {
        auto file = cached_audio_file(root, c.recorded);
        EXPECT_EQ(file.has_value(), c.cached) << c.recorded;
        if (file) {
            // The returned path has its links and dots resolved, so the four accepted spellings
            // all give the same path.
            EXPECT_EQ(*file, fs::canonical(inside));
        }
    }
    // A root reached through a link accepts the same files.
    EXPECT_TRUE(cached_audio_file(dir.path() / "library-link" / "audio", inside.string()));
    // A root that does not exist gives no file, even for a recording that does.
    EXPECT_FALSE(cached_audio_file(dir.path() / "no-such-root", inside.string()));
}

}  // namespace narration_audio_cache_test
