#include "models/file_io.h"
#include "models/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "commands/common/frame.h"
#include "models/archive.h"

namespace fs = std::filesystem;

namespace models {
namespace {

using common::write_all;
using file_io::Fd;
using file_io::last_error;

std::unexpected<common::Error> fail_disk(const std::error_code& error) { return common::fail(disk_error(error)); }

// A copy is written beside the destination under a temporary name, flushed,
// and renamed over it: until then the old file stays, and a copy that fails
// half-way never counts as installed.
common::Status install_file(const fs::path& part, const fs::path& dest) {
    std::error_code ec;
    fs::create_directories(dest.parent_path(), ec);
    if (ec) return fail_disk(ec);
    // One fixed name, so that a copy cut short by a crash is replaced by the next one.
    fs::path temporary = dest.parent_path() / fmt::format(".{}.installing", dest.filename().string());
    auto give_up = [&](const std::error_code& error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail_disk(error);
    };
    fs::copy_file(part, temporary, fs::copy_options::overwrite_existing, ec);
    if (ec) return give_up(ec);
    Fd copy(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (!copy) return give_up(last_error());
    if (::fsync(copy.get()) != 0) return give_up(last_error());
    if (auto closed = copy.close()) return give_up(closed);
    fs::rename(temporary, dest, ec);
    if (ec) return give_up(ec);
    return common::ok();
}

// An archive unpacks to at most this many times the size of its download.
// Compressed libraries and models come to two or three times their size;
// an archive that claims more is refused before it fills the disk.
constexpr std::uint64_t kMaxUnpackedRatio = 8;

// The bound of an archive's content: a multiple of its manifest size, or of
// the part's size when the manifest gives none.
std::uint64_t unpacked_limit(const Asset& asset, const fs::path& part) {
    std::error_code ec;
    std::uint64_t size = asset.bytes != 0 ? asset.bytes : fs::file_size(part, ec);
    if (ec) size = 0;
    return size * kMaxUnpackedRatio;
}

std::unexpected<common::Error> fail_oversized(const Asset& asset, std::uint64_t limit) {
    return common::fail(fmt::format("Could not unpack {}: {}", asset.id, oversized_archive_text(limit)));
}

// Writes the files of the runtime package's native folder for this build
// straight into `staging`; every other entry is left out.
common::Status unpack_runtime(int fd, const Asset& asset, const fs::path& staging, std::uint64_t limit) {
    std::unique_ptr<archive, int (*)(archive*)> reader(archive_read_new(), archive_read_free);
    if (!reader) return common::fail(fmt::format("Could not open {}: out of memory", asset.id));
    archive_read_support_format_zip(reader.get());
    auto reader_text = [&] {
        const char* text = archive_error_string(reader.get());
        return std::string(text ? text : "unknown archive error");
    };
    if (archive_read_open_fd(reader.get(), fd, 1 << 16) != ARCHIVE_OK)
        return common::fail(fmt::format("Could not open {}: {}", asset.id, reader_text()));
    std::vector<char> block(1 << 16);
    std::uint64_t declared = 0;
    std::uint64_t written = 0;
    while (true) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) return common::ok();
        if (r < ARCHIVE_WARN) return common::fail(fmt::format("Could not read {}: {}", asset.id, reader_text()));
        const char* raw_name = archive_entry_pathname(entry);
        std::string_view name = raw_name ? raw_name : "";
        if (!name.starts_with(kRuntimeNativeFolder) || archive_entry_filetype(entry) != AE_IFREG) continue;
        auto relative = enclosed_path(name);
        auto inside = enclosed_path(name.substr(kRuntimeNativeFolder.size()));
        if (!relative || !inside) return common::fail("Invalid runtime archive path.");
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
            if (size > limit - declared) return fail_oversized(asset, limit);
            declared += size;
        }
        fs::path target = staging / *inside;
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) return fail_disk(ec);
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (!out) return fail_disk(last_error());
        while (true) {
            la_ssize_t n = archive_read_data(reader.get(), block.data(), block.size());
            if (n == 0) break;
            if (n < 0) return common::fail(reader_text());
            if (static_cast<std::uint64_t>(n) > limit - written) return fail_oversized(asset, limit);
            written += static_cast<std::uint64_t>(n);
            if (auto failed_write = write_all(out.get(), std::string_view(block.data(), static_cast<size_t>(n))))
                return fail_disk(failed_write);
        }
        if (auto closed = out.close()) return fail_disk(closed);
    }
}

common::Status unpack(const Asset& asset, int fd, const fs::path& staging, std::uint64_t limit) {
    if (asset.kind == "zip" && asset.id == kRuntimeAssetId) return unpack_runtime(fd, asset, staging, limit);
    bool zip = asset.kind == "zip";
    auto failed = unpack_archive(fd, staging, zip ? ArchiveFormat::Zip : ArchiveFormat::TarBz2, limit);
    if (!failed) return common::ok();
    if (!zip && failed->os_error == ENOSPC) return common::fail(disk_error({ENOSPC, std::generic_category()}));
    return common::fail(fmt::format("Could not unpack {}: {}", asset.id, failed->text));
}

common::Status install_archive(const Asset& asset, const fs::path& models_dir, const fs::path& part,
                               const fs::path& dest) {
    fs::path staging = models_dir / fmt::format(".staging-{}", asset.id);
    std::error_code ec;
    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec) return fail_disk(ec);
    {
        Fd in(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
        if (!in) return fail_disk(last_error());
        QD_TRY(unpack(asset, in.get(), staging, unpacked_limit(asset, part)));
    }
    // An archive with a top folder named like the destination brings it along.
    fs::path source = fs::is_directory(staging / asset.dest, ec) ? staging / asset.dest : staging;
    if (auto out = link_leading_out(source))
        return common::fail(fmt::format("Could not unpack {}: link \"{}\" leads outside the folder", asset.id, out->string()));
    fs::remove_all(dest, ec);
    fs::rename(source, dest, ec);
    if (ec) return fail_disk(ec);
    fs::remove_all(staging, ec);
    return common::ok();
}

}  // namespace

std::string disk_error(const std::error_code& error) {
    std::string text = commands::io_error_to_string(error);
    // ENOSPC alone: the numbers that mean a full disk on other systems name other errors here.
    if (error == std::errc::no_space_on_device) return "DISK: " + text;
    return text;
}

common::Status install_asset(const Asset& asset, const fs::path& models_dir, const fs::path& part) {
    fs::path dest = models_dir / asset.dest;
    if (asset.kind == "file") {
        QD_TRY(install_file(part, dest));
    } else if (asset.kind == "zip" || asset.kind == "tar.bz2") {
        QD_TRY(install_archive(asset, models_dir, part, dest));
    } else {
        return common::fail(fmt::format("Unknown model kind '{}' in models.manifest.json", asset.kind));
    }
    std::error_code ec;
    if (!fs::exists(models_dir / asset.check, ec))
        return common::fail(fmt::format("{} installed but {} is missing; check 'dest'/'check' in models.manifest.json",
                                        asset.id, asset.check));
    return common::ok();
}

}  // namespace models
