/*
 * Loads a voice's style table, kStyleRows rows of kStyleWidth floats, from a binary file that must
 * have exactly the expected size, and hands out the row that matches a number of ids.
 */
#include "tts/internal/voice_style.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "common/descriptor.h"

namespace tts {

common::Result<VoiceStyle> VoiceStyle::read(const std::filesystem::path& file, std::string_view voice) {
    const std::string failed = fmt::format("Could not read narrator voice {} from {}", voice, file.string());
    const common::Descriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!opened) return common::fail(failed, common::Error(std::strerror(errno)));
    // One byte more than a table, so that a longer file shows.
    std::string bytes(kStyleFileBytes + 1, '\0');
    size_t got = 0;
    int error = 0;
    // A read may deliver less than was asked for, so this repeats until the buffer is full, the
    // file ends (0) or a real error occurs. An interrupted call is simply retried.
    while (got < bytes.size()) {
        const ssize_t n = ::read(opened.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (error != 0) return common::fail(failed, common::Error(std::strerror(error)));
    if (got != kStyleFileBytes)
        return common::fail(failed, common::Error(fmt::format("it holds {} bytes where a voice has {}",
                                                              got > kStyleFileBytes ? "more" : std::to_string(got),
                                                              kStyleFileBytes)));
    std::vector<float> values(kStyleRows * kStyleWidth);
    for (size_t i = 0; i < values.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
        // The file stores the lowest byte first, and shifting gives the same value on any host:
        // bytes 00 00 80 3F become 0x3F800000, which is 1.0.
        const std::uint32_t bits = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                   std::uint32_t{p[3]} << 24;
        values[i] = std::bit_cast<float>(bits);
    }
    return VoiceStyle(std::move(values));
}

std::span<const float> VoiceStyle::row_for(size_t ids) const {
    // Counts past the table share its last row. The returned span points into this object and must
    // not outlive it.
    const size_t row = std::min(ids, kStyleRows - 1);
    return std::span(values_).subspan(row * kStyleWidth, kStyleWidth);
}

}  // namespace tts
