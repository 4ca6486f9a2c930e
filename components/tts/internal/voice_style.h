// The style table of one voice, for acoustic models that take a "style"
// input instead of a voice index: the file "voices/{name}.bin" beside the
// model, 510 rows of 256 little-endian float32. A chunk of n ids is spoken
// with row min(n, 509).
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tts {

inline constexpr size_t kStyleWidth = 256;
inline constexpr size_t kStyleRows = 510;
inline constexpr size_t kStyleFileBytes = kStyleRows * kStyleWidth * sizeof(float);
inline constexpr const char* kVoicesFolder = "voices";
inline constexpr std::string_view kStyleInput = "style";

class VoiceStyle {
public:
    // Reads `file` whole. A file that is missing, unreadable or not exactly
    // one table long fails with a text naming `voice` and the file.
    static common::Result<VoiceStyle> read(const std::filesystem::path& file, std::string_view voice);

    // The row for a chunk of `ids` ids.
    std::span<const float> row_for(size_t ids) const;

private:
    explicit VoiceStyle(std::vector<float> values) : values_(std::move(values)) {}
    std::vector<float> values_;  // kStyleRows * kStyleWidth
};

}  // namespace tts
