// Plain descriptor helpers shared by the model download and installation:
// the owned descriptor, whose close can be checked, and a full write.
#pragma once

#include <cerrno>
#include <cstddef>
#include <system_error>

#include <unistd.h>

#include "common/descriptor.h"

namespace models::file_io {

inline std::error_code last_error() { return {errno, std::generic_category()}; }

// The model files' descriptors are closed with their errors checked.
using Fd = common::Descriptor;

inline std::error_code write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace models::file_io
