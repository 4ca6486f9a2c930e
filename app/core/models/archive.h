// Unpacking model archives with libarchive into a folder of their own.
//
// Every entry must stay inside that folder: a name that is absolute or holds
// a ".." component, a hard link to such a name, and a symbolic link whose
// target leads outside the folder end the unpacking at that entry. The disk
// writer is also told to refuse writing through a symbolic link and any ".."
// in a path, so an entry can never land outside by way of an earlier one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace models {

struct UnpackError {
    std::string text;   // the archive reader's or writer's description
    int os_error = 0;   // the system's error number when the disk refused, else 0
};

enum class ArchiveFormat { Zip, TarBz2 };

// The text of an archive refused for its size.
std::string oversized_archive_text(std::uint64_t limit);

// Unpacks every entry of the archive open on `fd` (read from its current
// position) into `folder`, which must exist. Links are judged inside
// `folder` only: the path that leads to it may itself pass through links.
// The archive may hold at most `limit` bytes of file content, counted both
// as its entries declare and as they are written; an entry that would pass
// it is refused before it is written.
std::optional<UnpackError> unpack_archive(int fd, const std::filesystem::path& folder, ArchiveFormat format,
                                          std::uint64_t limit);

// `name` as a relative path without "." or ".." components, or nothing when
// it is absolute, holds "..", or is empty.
std::optional<std::filesystem::path> enclosed_path(std::string_view name);

// The first symbolic link under `folder` whose target, followed through any
// further links, leads outside `folder`; nothing when every link stays inside.
std::optional<std::filesystem::path> link_leading_out(const std::filesystem::path& folder);

}  // namespace models
