// The narration audio cache's WAV files: one synthesised sentence each, mono
// 32-bit float samples in a RIFF WAVE file with a WAVE_FORMAT_EXTENSIBLE
// format chunk directly followed by the data chunk (a 68-byte header). The
// layout is fixed because cached files are hashed and copied between
// devices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "common/result.h"

namespace tts {

// Creates or replaces the file (permission bits 0666 before the umask). The
// bytes are written and flushed under a temporary name in the same folder
// and then renamed onto `path`, so a reader sees the old file or the new
// one, whole. The caller creates the folders. Fails with "creating audio
// cache {}"; no temporary file is left behind.
common::Status write_audio_cache_wav(const std::filesystem::path& path, uint32_t sample_rate,
                                     std::span<const float> samples);

// Removes the partial files that writes cut short by a killed process left
// in the audio cache under `root` ("{name}.wav.{pid}-{n}.tmp", in the cache's
// folders at most kPartialAudioDepth below it). A file whose process may
// still be running stays unless it is a day old; links are not followed;
// at most kMaxAudioCacheEntries entries are looked at. Returns how many
// files went.
inline constexpr int kPartialAudioDepth = 4;
inline constexpr std::size_t kMaxAudioCacheEntries = 200000;
std::size_t remove_partial_audio_files(const std::filesystem::path& root);

struct WavAudio {
    uint32_t sample_rate = 0;
    std::vector<float> samples;
};

// Any WAV file of 32-bit float samples; the channel count is not checked.
// Fails with "opening audio cache {}".
common::Result<WavAudio> read_audio_cache_wav(const std::filesystem::path& path);

}  // namespace tts
