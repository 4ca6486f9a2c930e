// Sample formats and stream configurations as the device layer reports them.
#pragma once

#include <cstdint>
#include <string_view>

namespace audio::device {

enum class SampleFormat { U8, I16, I24, I32, F32 };

// "U8", "I16", "I24", "I32" or "F32".
std::string_view format_name(SampleFormat format);

struct StreamConfig {
    uint32_t rate = 0;      // frames per second
    uint16_t channels = 0;  // samples per frame, interleaved
    SampleFormat format = SampleFormat::F32;
};

}  // namespace audio::device
