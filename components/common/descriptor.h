// An open file descriptor, closed when its owner goes, and the full write
// to one.
#pragma once

#include <string_view>
#include <system_error>
#include <utility>

namespace common {

class Descriptor {
public:
    Descriptor() = default;
    // Takes `fd`, which may be -1 (a failed open).
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now; the close's own error, if any (a write the system had not
    // finished may show only here).
    std::error_code close();
    // Closes now, whatever the close says.
    void reset();

private:
    int fd_ = -1;
};

// Writes every byte, going on after short writes and interruptions; the
// errno of the write that failed, if one did.
std::error_code write_all(int fd, std::string_view bytes);

}  // namespace common
