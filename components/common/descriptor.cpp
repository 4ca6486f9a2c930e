/*
 * Closes an owned descriptor at most once, by storing -1 before the close call, and writes whole
 * buffers.
 */
#include "common/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace common {

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        // Without the self check this would close the descriptor being kept.
        reset();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

std::error_code Descriptor::close() {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0) return {errno, std::generic_category()};
    return {};
}

void Descriptor::reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

std::error_code write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        // If 3 of 10 bytes were taken, the next pass writes the remaining 7.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace common
