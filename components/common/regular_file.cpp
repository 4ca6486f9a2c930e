#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "common/descriptor.h"

namespace common {
namespace {

std::unexpected<Error> system_failure(int code) {
    Error error(fmt::format("{} (os error {})", std::error_code(code, std::system_category()).message(), code));
    return std::unexpected(std::move(error).with_code(code));
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path) {
    // The kind is checked before opening (opening some devices acts on them)
    // and again on the open descriptor, in case the name was replaced
    // between; opening without blocking keeps a pipe from waiting for a writer.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) return system_failure(errno);
    if (!S_ISREG(named.st_mode)) return fail(kNotARegularFile);
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return system_failure(errno);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return system_failure(errno);
    if (!S_ISREG(opened.st_mode)) return fail(kNotARegularFile);

    std::string bytes;
    if (opened.st_size > 0) bytes.reserve(static_cast<std::size_t>(opened.st_size));
    char block[64 * 1024];
    while (true) {
        ssize_t got = ::read(file.get(), block, sizeof block);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return system_failure(errno);
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace common
