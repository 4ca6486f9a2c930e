/*
 * Places document bytes in a folder under their hash, and counts which hashes this process is
 * saving. The check for an existing copy decides whether a write is needed; the write goes to a
 * temporary file beside the copy first. Claims are a separate count under one mutex: the write
 * functions do not take them, so a job holds its own claim around the work.
 */
#include "commands/library/library_copy.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <system_error>

#include <fmt/format.h>

#include "commands/common/frame.h"
#include "common/durable_write.h"
#include "common/mutex.h"
#include "common/regular_file.h"
#include "common/sha256.h"

namespace commands {
namespace {

common::Mutex claims_mutex;
// Two jobs may save the same document: the count is then 2 and the hash stays held until both
// claims are gone. Entries are erased at zero, so being present means being held.
std::map<std::string, int, std::less<>> claims QD_GUARDED_BY(claims_mutex);

}  // namespace

LibraryCopyClaim::LibraryCopyClaim(std::string hash) : hash_(std::move(hash)) {
    common::MutexLock lock(claims_mutex);
    ++claims[hash_];
}

LibraryCopyClaim::~LibraryCopyClaim() {
    common::MutexLock lock(claims_mutex);
    auto found = claims.find(hash_);
    if (found != claims.end() && --found->second <= 0) claims.erase(found);
}

bool LibraryCopyClaim::held(std::string_view hash) {
    common::MutexLock lock(claims_mutex);
    return claims.find(hash) != claims.end();
}

std::filesystem::path library_copy_path(const std::filesystem::path& folder, std::string_view hash,
                                        std::string_view extension) {
    return folder / fmt::format("{}.{}", hash, extension);
}

common::Status write_library_copy(const std::filesystem::path& copy, std::string_view hash, std::string_view bytes) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A negative count would put a minus sign in the temporary name, which the leftover sweep's
    // digit check would not recognise.
    if (since_epoch.count() < 0) return common::fail("The system clock is set before 1970");
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    const std::filesystem::path temporary =
        copy.parent_path() / fmt::format(".{}.{}.{}.tmp", hash, static_cast<unsigned>(::getpid()), nanoseconds);
    auto written = common::write_file_durably(temporary, bytes, copy);
    if (!written) {
        // A failed removal is ignored so that the caller gets the error of the write itself.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return written;
}

common::Status ensure_library_copy(const std::filesystem::path& copy, std::string_view hash, std::string_view bytes) {
    std::error_code missing;
    if (!std::filesystem::exists(copy, missing)) return write_library_copy(copy, hash, bytes);
    QD_TRY_ASSIGN(const std::string held, common::read_regular_file(copy));
    if (common::sha256_hex(held) == hash) return common::ok();
    return write_library_copy(copy, hash, bytes);
}

}  // namespace commands
