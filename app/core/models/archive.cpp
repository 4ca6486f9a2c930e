/*
 * Unpacks an archive entry by entry from a libarchive reader to a libarchive disk writer, checking
 * each entry's name, links and declared size before its header is written. Links are judged in two
 * ways by one path walker: by their text alone while unpacking, and against the links really on
 * disk when a finished folder is searched. Errors travel as values, and the first one ends the
 * work.
 */
#include "models/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <deque>
#include <memory>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace fs = std::filesystem;

namespace models {
namespace {

constexpr size_t kReadBlock = 1 << 16;
constexpr int kMaxLinkHops = 40;

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

std::string archive_text(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown archive error";
}

UnpackError reader_error(archive* a) { return {archive_text(a), 0}; }
// libarchive also uses error numbers that are not the system's, some of them negative, so those
// not above zero are reported as 0.
UnpackError writer_error(archive* a) { return {archive_text(a), archive_errno(a) > 0 ? archive_errno(a) : 0}; }

std::deque<std::string> components(const fs::path& path) {
    std::deque<std::string> out;
    for (const auto& part : path) out.push_back(part.string());
    return out;
}

// Walks `todo` from the folder position `at`; false once it climbs out of the
// folder. With `root`, links met on disk on the way are followed too.
bool walk_stays_inside(std::vector<std::string> at, std::deque<std::string> todo, const fs::path* root) {
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // An empty `at` is the folder itself, so one more step up leaves it. The test is made
            // at every step, so "../x" fails even if later parts would come back in.
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(std::move(part));
        if (!root) continue;
        fs::path here = *root;
        for (const auto& name : at) here /= name;
        std::error_code ec;
        // A name that does not exist on disk is no link either, so it is walked as a plain
        // component.
        if (!fs::is_symlink(fs::symlink_status(here, ec))) continue;
        if (++hops > kMaxLinkHops) return false;
        fs::path target = fs::read_symlink(here, ec);
        if (ec || target.is_absolute()) return false;
        // A link's target is relative to the folder that holds the link, so the link's own name is
        // dropped and the target's parts go ahead of what is left. With `at` a/l and l pointing to
        // "../b", `at` becomes a, then empty, then b, which is inside.
        at.pop_back();
        auto more = components(target);
        todo.insert(todo.begin(), more.begin(), more.end());
    }
    return true;
}

// Whether a link stored at `link` (relative to the folder) with `target` points inside, by its text alone.
bool link_text_stays_inside(const fs::path& link, std::string_view target) {
    fs::path t(target);
    if (t.is_absolute()) return false;
    // The walk starts in the folder holding the link. For a link a/b/c, the target "../../x" ends
    // at x and passes, while "../../../x" steps up from the top and fails.
    std::vector<std::string> at;
    for (const auto& part : link.parent_path()) at.push_back(part.string());
    return walk_stays_inside(std::move(at), components(t), nullptr);
}

// Copies one entry's content, counting it into `written`, which may not pass `limit`.
std::optional<UnpackError> copy_data(archive* reader, archive* writer, std::uint64_t& written, std::uint64_t limit) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return std::nullopt;
        // libarchive's codes fall as they get worse, with warnings above failures, so comparing
        // below ARCHIVE_WARN lets warnings pass and stops at real errors. The end of the data is a
        // positive code and is tested first.
        if (r < ARCHIVE_WARN) return reader_error(reader);
        // `written` never passes `limit`, so the subtraction cannot wrap, whereas adding `size` to
        // `written` could. The total runs on across entries because the caller passes the same
        // counter each time.
        if (size > limit - written) return UnpackError{oversized_archive_text(limit), 0};
        written += size;
        // The offset is passed on because blocks of a sparse file may leave gaps between them.
        if (archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) return writer_error(writer);
    }
}

}  // namespace

std::optional<fs::path> enclosed_path(std::string_view name) {
    fs::path path(name);
    if (name.empty() || path.is_absolute()) return std::nullopt;
    fs::path out;
    for (const auto& part : path) {
        // Any ".." is refused, even in "a/../b", which would stay inside. A name such as "a/./b/"
        // comes out as "a/b", its trailing slash having given an empty last part.
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        out /= part;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<fs::path> link_leading_out(const fs::path& folder) {
    std::error_code ec;
    // The iterator does not descend into linked folders by default, so a link to a folder is
    // judged as an entry and its contents are not visited through it.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        fs::path relative = it->path().lexically_relative(folder);
        std::vector<std::string> at;
        for (const auto& part : relative.parent_path()) at.push_back(part.string());
        // The link's own name is what remains to be walked, so the walker meets it on disk and
        // follows it from there, along with any link its target passes through.
        if (!walk_stays_inside(std::move(at), {relative.filename().string()}, &folder)) return relative;
    }
    return std::nullopt;
}

std::string oversized_archive_text(std::uint64_t limit) {
    return fmt::format("the archive is larger than expected (more than {} bytes unpacked)", limit);
}

// Files already written stay in the folder when an error is returned, since nothing here removes
// them. The descriptor is not closed here either.
std::optional<UnpackError> unpack_archive(int fd, const fs::path& given_folder, ArchiveFormat format,
                                          std::uint64_t limit) {
    // The writer refuses to write through any link on an entry's path, so
    // the folder's own path must hold none: a data folder on another disk
    // is often reached through one.
    std::error_code ec;
    const fs::path folder = fs::canonical(given_folder, ec);
    if (ec) return UnpackError{ec.message(), ec.value()};
    ArchivePtr reader(archive_read_new(), archive_read_free);
    ArchivePtr writer(archive_write_disk_new(), archive_write_free);
    if (!reader || !writer) return UnpackError{"out of memory", ENOMEM};
    if (format == ArchiveFormat::Zip) {
        archive_read_support_format_zip(reader.get());
    } else {
        archive_read_support_filter_bzip2(reader.get());
        archive_read_support_format_tar(reader.get());
    }
    // Entry names are joined to the folder here (after the checks below), so
    // the absolute-path refusal of the writer would refuse every entry; the
    // name check does its work.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_fd(reader.get(), fd, kReadBlock) != ARCHIVE_OK) return reader_error(reader.get());

    // Two separate totals against the same limit: declared sizes refuse an entry before it is
    // created, and written bytes catch entries that declare no size or hold more than they said.
    std::uint64_t declared = 0;
    std::uint64_t written = 0;
    while (true) {
        archive_entry* entry = nullptr;
        int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) return reader_error(reader.get());

        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        auto relative = enclosed_path(name);
        if (!relative) {
            // The folder entry "./" names the folder itself.
            if (archive_entry_filetype(entry) == AE_IFDIR && fs::path(name).lexically_normal() == ".") continue;
            return UnpackError{fmt::format("entry \"{}\" leads outside the folder", name), 0};
        }
        if (archive_entry_filetype(entry) == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            // Just the text is judged, since what the target names may not be unpacked yet.
            if (!link_text_stays_inside(*relative, target ? target : ""))
                return UnpackError{fmt::format("link \"{}\" leads outside the folder", name), 0};
        }
        if (const char* hardlink = archive_entry_hardlink(entry)) {
            auto linked = enclosed_path(hardlink);
            if (!linked) return UnpackError{fmt::format("link \"{}\" leads outside the folder", name), 0};
            // A hard link names another entry of the archive, so its target needs the same folder
            // prefix as the entry names, or it would be looked up from the working directory.
            archive_entry_set_hardlink(entry, (folder / *linked).c_str());
        }
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
            auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
            // With a limit of 100 and 70 already declared, an entry of 40 exceeds the 30 left and
            // is refused. `declared` stays at or below `limit`, so the subtraction cannot wrap.
            if (size > limit - declared) return UnpackError{oversized_archive_text(limit), 0};
            declared += size;
        }
        // The name is replaced after the checks, which work on the path relative to the folder.
        archive_entry_set_pathname(entry, (folder / *relative).c_str());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) return writer_error(writer.get());
        if (archive_entry_filetype(entry) == AE_IFREG)
            if (auto failed = copy_data(reader.get(), writer.get(), written, limit)) return failed;
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) return writer_error(writer.get());
    }
    // Closing explicitly lets a failure in the writer's last work be returned; the pointer's
    // deleter would drop it.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) return writer_error(writer.get());
    return std::nullopt;
}

}  // namespace models
