/*
 * Encodes raw pixels in memory through libpng's simplified API, after checking that the buffer
 * matches the stated size.
 */
#include "figures/png_encode.h"

#include <png.h>

#include <cstring>

namespace runtime::figures {

std::optional<std::string> encode_png(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                      int components) {
    if (components != 1 && components != 3) return std::nullopt;
    if (width == 0 || height == 0) return std::nullopt;
    // Widening before multiplying matters: in 32 bits, 65,536 by 65,536 would wrap to 0. libpng is
    // given no buffer length, so this match is what bounds its reads.
    if (pixels.size() != static_cast<std::uint64_t>(width) * height * static_cast<std::uint64_t>(components))
        return std::nullopt;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = components == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;

    // Large enough for any compression result, so one pass does.
    std::string out(PNG_IMAGE_PNG_SIZE_MAX(image), '\0');
    png_alloc_size_t size = out.size();
    // `size` goes in as the capacity and comes back as the bytes written. The row stride is
    // counted in samples, so an RGB row 200 pixels wide has a stride of 600.
    int ok = png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(),
                                       static_cast<png_int_32>(width) * components, nullptr);
    png_image_free(&image);
    if (!ok || size > out.size()) return std::nullopt;
    // Cuts off the unused tail of the worst-case buffer.
    out.resize(size);
    return out;
}

}  // namespace runtime::figures
