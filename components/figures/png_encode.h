// PNG files of raw 8-bit pixels, for images taken out of PDF pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace runtime::figures {

// An 8-bit PNG of `width` by `height` pixels, row after row without padding:
// greyscale for 1 component, RGB for 3. `pixels` holds exactly width x height
// x components bytes. None for another component count or a failed encoding.
std::optional<std::string> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                      int components);

}  // namespace runtime::figures
