// Opening the library for the study session: a quick check first, and when
// the file is damaged, recovery from the newest verified backup (or, when
// allowed, an empty library and the marker that asks for a cloud restore).
// The damaged files are always copied aside first and never deleted.
//
// Recovery replaces the live files, so it first takes a write lock on the
// database's lock bytes (the range SQLite's own locks use). Every SQLite
// connection, in this process or another, holds or asks for a lock there, so
// the lock can only be had while no connection has the library open, and new
// connections wait for it like for any writer.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "common/descriptor.h"
#include "store/internal/sqlite.h"
#include "store/library_files.h"
#include "store/store.h"

namespace store {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDamagedNoBackup =
    "The local library is damaged and no verified backup is available. The original files have been preserved.";
constexpr std::string_view kDamagedInUse =
    "The local library is damaged and cannot be recovered while another connection has it open. "
    "The original files have been preserved.";
constexpr std::string_view kIntegrityPrefix = "local database integrity check failed:";

// SQLite's lock-byte range: the pending byte, the reserved byte and the
// shared range, 512 bytes from 1 GiB.
constexpr off_t kLockBytesStart = 1073741824;
constexpr off_t kLockBytesLength = 512;

common::Error errno_error(int error) { return common::Error(std::strerror(error)); }

bool is_damage(const common::Error& error) {
    for (const common::Error* e = &error; e != nullptr; e = e->cause()) {
        int primary = e->code() & 0xff;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return true;
        if (e->message().starts_with(kIntegrityPrefix)) return true;
    }
    return false;
}

common::Status check_library(const fs::path& path) {
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0) return {};  // no file yet: nothing to check
    QD_TRY_ASSIGN(std::string check, detail::quick_check(path));
    if (check != "ok") return common::fail(fmt::format("{} {}", kIntegrityPrefix, check));
    return {};
}

// An open-file-description lock: unlike a process-wide record lock it also
// conflicts with SQLite connections of this same process, and closing any
// other descriptor of the file does not drop it.
class RecoveryLock {
public:
    RecoveryLock() = default;
    RecoveryLock(RecoveryLock&&) noexcept = default;
    RecoveryLock& operator=(RecoveryLock&&) = delete;

    // Nothing to hold when the file does not exist.
    static common::Result<RecoveryLock> take(const fs::path& path, const common::Error& damage) {
        RecoveryLock lock;
        lock.fd_ = common::Descriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (!lock.fd_) {
            if (errno == ENOENT) return lock;
            return common::fail(fmt::format("opening {} for recovery", path.string()), errno_error(errno));
        }
        struct flock range {};
        range.l_type = F_WRLCK;
        range.l_whence = SEEK_SET;
        range.l_start = kLockBytesStart;
        range.l_len = kLockBytesLength;
        if (::fcntl(lock.fd_.get(), F_OFD_SETLK, &range) != 0) {
            if (errno == EAGAIN || errno == EACCES) return common::fail(std::string(kDamagedInUse), damage);
            return common::fail(fmt::format("locking {} for recovery", path.string()), errno_error(errno));
        }
        return lock;
    }

    // The descriptor of the live file, or -1 when it did not exist.
    int fd() const { return fd_.get(); }

    void release() { fd_.reset(); }

private:
    common::Descriptor fd_;
};

common::Status copy_file_into(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, ec);
    if (ec) return common::fail(fmt::format("copying {} to {}", from.string(), to.string()), common::Error(ec.message()));
    return {};
}

common::Status write_all(int fd, std::string_view bytes) {
    if (const std::error_code failed = common::write_all(fd, bytes))
        return std::unexpected(errno_error(failed.value()));
    return {};
}

// Replaces the content of the open live file with `backup`, keeping the file
// (and so the lock on it) in place, and flushes it to the device.
common::Status restore_into(int fd, const fs::path& backup) {
    const common::Descriptor source(::open(backup.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source) return common::fail(fmt::format("reading {}", backup.string()), errno_error(errno));
    auto copy = [&]() -> common::Status {
        if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected(errno_error(errno));
        std::array<char, 1 << 16> block;
        while (true) {
            ssize_t n = ::read(source.get(), block.data(), block.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(errno_error(errno));
            }
            if (n == 0) break;
            QD_TRY(write_all(fd, std::string_view(block.data(), static_cast<std::size_t>(n))));
        }
        if (::fsync(fd) != 0) return std::unexpected(errno_error(errno));
        return {};
    }();
    return common::with_context(std::move(copy), fmt::format("restoring {}", backup.string()));
}

common::Status write_marker(const fs::path& marker) {
    common::Descriptor file(::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file) return common::fail(fmt::format("writing {}", marker.string()), errno_error(errno));
    auto written = write_all(file.get(), "1");
    if (written && ::fsync(file.get()) != 0) written = std::unexpected(errno_error(errno));
    if (const std::error_code closed = file.close(); closed && written)
        written = std::unexpected(errno_error(closed.value()));
    return common::with_context(std::move(written), fmt::format("writing {}", marker.string()));
}

common::Status remove_if_present(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) return common::fail(fmt::format("deleting {}", path.string()), common::Error(ec.message()));
    return {};
}

// Copies the damaged files aside and puts `backup` (or, without one, an empty
// file) in the library's place. Runs under the recovery lock.
common::Status replace_damaged(const fs::path& path, const std::optional<fs::path>& backup, const fs::path& folder,
                               const fs::path& library, int live_fd) {
    QD_TRY_ASSIGN(std::string stamp, detail::unique_stamp());
    fs::path damaged = folder / fmt::format("{}{}", detail::kDamagedFolderPrefix, stamp);
    std::error_code ec;
    fs::create_directories(damaged, ec);
    if (ec)
        return common::fail(fmt::format("creating {}", damaged.string()), common::Error(ec.message()));

    fs::path wal = detail::companion(path, "-wal");
    fs::path shm = detail::companion(path, "-shm");
    for (const fs::path& file : {path, wal, shm}) {
        if (!fs::exists(file, ec)) continue;
        QD_TRY(copy_file_into(file, damaged / file.filename()));
    }
    if (!backup) QD_TRY(write_marker(library / kRestoreMarker));
    QD_TRY(remove_if_present(wal));
    QD_TRY(remove_if_present(shm));

    if (live_fd < 0) {
        // The live file was missing: a plain copy creates it.
        if (backup) QD_TRY(copy_file_into(*backup, path));
        return {};
    }
    if (backup) return restore_into(live_fd, *backup);
    // An empty file is an empty database; truncating in place keeps the lock.
    if (::ftruncate(live_fd, 0) != 0 || ::fsync(live_fd) != 0)
        return common::fail(fmt::format("emptying {}", path.string()), errno_error(errno));
    return {};
}

}  // namespace

common::Result<Store> Store::open_with_recovery(const fs::path& path, bool allow_empty_start) {
    auto opened = [&]() -> common::Result<Store> {
        QD_TRY(check_library(path));
        return open_connection(path);
    }();
    if (opened || !is_damage(opened.error())) return opened;
    common::Error damage = std::move(opened).error();

    QD_TRY_ASSIGN(fs::path library, detail::library_folder(path));
    fs::path folder = library / detail::kBackupsFolder;
    std::optional<fs::path> backup;
    for (std::string_view name : {detail::kLatestBackup, detail::kPreviousBackup}) {
        auto check = detail::quick_check(folder / name);
        if (check && *check == "ok") {
            backup = folder / name;
            break;
        }
    }
    if (!backup && !allow_empty_start) return common::fail(std::string(kDamagedNoBackup), damage);

    QD_TRY_ASSIGN(RecoveryLock lock, RecoveryLock::take(path, damage));
    QD_TRY(replace_damaged(path, backup, folder, library, lock.fd()));
    // Our own connection must not meet the lock.
    lock.release();
    return common::with_context(open_connection(path), "opening the recovered local library");
}

}  // namespace store
