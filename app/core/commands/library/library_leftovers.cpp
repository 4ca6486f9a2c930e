/*
 * Sweeps the folder of document copies in two stages: it first walks the directory and sorts
 * entries by the form of their names, then deletes from the gathered lists. Temporary files are
 * judged by owner process and age alone, so they go even when the book list cannot be read.
 * Finished copies are compared with the library's books and with the claims of running jobs, and
 * stay if either knows them.
 */
#include "commands/library/library_leftovers.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "commands/library/library_copy.h"
#include "common/leftover_owner.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

// A SHA-256 digest is 32 bytes, written as two hex digits each.
constexpr std::size_t kHashLength = 64;
constexpr std::size_t kLongestExtension = 10;
// A temporary file of a running process is its own until then.
constexpr std::chrono::hours kStaleTemporary{24};

bool lower_hex(std::string_view text) {
    return text.size() == kHashLength &&
           std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool decimal(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The owner's process id of ".{hash}.{pid}.{nanoseconds}.tmp".
std::optional<pid_t> temporary_owner(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(".tmp")) return std::nullopt;
    name.remove_prefix(1);
    name.remove_suffix(4);
    // The length is checked first, so that reading the character after the hash stays within the
    // name.
    if (name.size() < kHashLength + 1 || !lower_hex(name.substr(0, kHashLength)) || name[kHashLength] != '.')
        return std::nullopt;
    name.remove_prefix(kHashLength + 1);
    const std::size_t dot = name.find('.');
    // The first dot ends the process id and the rest must be digits, so a name with a further dot
    // is refused.
    if (dot == std::string_view::npos || !decimal(name.substr(dot + 1))) return std::nullopt;
    return common::parse_process_id(name.substr(0, dot));
}

// The hash of "{hash}.{extension}".
std::optional<std::string_view> copy_hash(std::string_view name) {
    // The shortest match is 66 characters: the hash, the dot and one extension character.
    if (name.size() < kHashLength + 2 || name[kHashLength] != '.') return std::nullopt;
    const std::string_view extension = name.substr(kHashLength + 1);
    // Dots are not allowed here, so a double extension such as "tar.gz" does not match.
    if (extension.size() > kLongestExtension ||
        !std::ranges::all_of(extension, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
        return std::nullopt;
    const std::string_view hash = name.substr(0, kHashLength);
    if (!lower_hex(hash)) return std::nullopt;
    return hash;
}

bool regular_file_here(const fs::path& path) {
    std::error_code ec;
    // Links are not followed, so a symbolic link under a matching name is left alone. A failed
    // look also gives false.
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

bool remove_file(const fs::path& path) {
    std::error_code ec;
    // False when the file was already gone or could not be removed, so the total counts real
    // removals.
    return fs::remove(path, ec);
}

}  // namespace

std::size_t remove_library_leftovers(const fs::path& library_folder, store::Store& library) {
    const fs::path sources = library_folder / kDownloadedSources;
    std::vector<fs::path> temporaries;
    std::vector<std::pair<fs::path, std::string>> copies;
    std::error_code ec;
    std::size_t seen = 0;
    // A missing folder sets the error code and the loop does not run. An error in mid-walk ends
    // it, and what was gathered so far is still handled. Entries with other names count towards
    // the limit too.
    for (auto it = fs::directory_iterator(sources, ec); !ec && it != fs::directory_iterator() && seen < kMaxLeftoverEntries;
         it.increment(ec), ++seen) {
        const std::string name = it->path().filename().string();
        if (auto owner = temporary_owner(name)) {
            if (regular_file_here(it->path()) && common::leftover_removable(*owner, it->path(), kStaleTemporary))
                temporaries.push_back(it->path());
        } else if (auto hash = copy_hash(name)) {
            if (regular_file_here(it->path())) copies.emplace_back(it->path(), std::string(*hash));
        }
    }

    std::size_t removed = 0;
    for (const fs::path& path : temporaries) removed += remove_file(path) ? 1 : 0;
    if (copies.empty()) return removed;

    auto books = library.books();
    // Without the book list, a copy in use cannot be told from a leftover.
    if (!books) return removed;
    std::set<std::string, std::less<>> used_hashes;
    std::set<fs::path> used_paths;
    for (const store::BookRecord& book : *books) {
        // Either match keeps a copy: the path covers a book that has no recorded hash.
        if (book.source_sha256) used_hashes.insert(*book.source_sha256);
        // Normalising works on the text alone, so "a/./b" equals "a/b"; links are not resolved.
        used_paths.insert(fs::path(book.source_path).lexically_normal());
    }
    for (const auto& [path, hash] : copies) {
        if (used_hashes.contains(hash) || used_paths.contains(path.lexically_normal())) continue;
        if (LibraryCopyClaim::held(hash)) continue;
        removed += remove_file(path) ? 1 : 0;
    }
    return removed;
}

}  // namespace commands
