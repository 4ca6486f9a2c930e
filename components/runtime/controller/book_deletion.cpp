// What a deleted book leaves on disk: its cached narration audio, the
// downloaded copy of its source, its OCR page images and its figures.
//
// The audio paths come from the library, so each is removed only when it
// resolves (symlinks and ".." included) to a file inside the audio cache
// folder.
#include "runtime/controller/book_deletion.h"

#include <fmt/format.h>

#include <iterator>
#include <system_error>

#include "store/library_files.h"

namespace runtime::controller {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFingerprintDigits = 64;

// `path` resolved against the file system, or none when that fails.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return std::nullopt;
    fs::path out = fs::weakly_canonical(absolute, ec);
    if (ec) return std::nullopt;
    return out;
}

// Whether `path` names something strictly below `folder`, both resolved.
bool lies_inside(const fs::path& folder, const fs::path& path) {
    const auto root = resolved(folder);
    const auto target = resolved(path);
    if (!root || !target) return false;
    auto r = root->begin();
    auto t = target->begin();
    for (; r != root->end(); ++r, ++t) {
        // A trailing separator of the folder shows as an empty last part.
        if (r->empty() && std::next(r) == root->end()) break;
        if (t == target->end() || *r != *t) return false;
    }
    return t != target->end();
}

bool is_hex_fingerprint(std::string_view text) {
    if (text.size() != kFingerprintDigits) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// A source copy kept under its fingerprint exists for PDF and text imports.
std::optional<std::string> downloaded_extension(const std::string& source_path) {
    const std::string extension = fs::path(source_path).extension().string();
    if (extension == ".pdf" || extension == ".txt") return extension.substr(1);
    return std::nullopt;
}

common::Status remove_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (ec || status.type() == fs::file_type::not_found) return common::ok();
    fs::remove_all(folder, ec);
    if (ec) return common::fail(fmt::format("Could not remove {}: {}", folder.string(), ec.message()));
    return common::ok();
}

}  // namespace

common::Status remove_book_files(const fs::path& cache, const fs::path& library, std::int64_t book_id,
                                 const std::optional<store::BookRecord>& record,
                                 const std::vector<std::string>& audio_files) {
    for (const std::string& file : audio_files) {
        if (!lies_inside(cache, file)) continue;
        std::error_code ignored;
        fs::remove(file, ignored);
    }

    if (library.empty()) return common::ok();
    if (record && record->source_sha256 && is_hex_fingerprint(*record->source_sha256)) {
        if (auto extension = downloaded_extension(record->source_path)) {
            const fs::path copy =
                library / store::kDownloadedSources / fmt::format("{}.{}", *record->source_sha256, *extension);
            std::error_code ec;
            if (fs::is_regular_file(copy, ec)) {
                fs::remove(copy, ec);
                if (ec) return common::fail(fmt::format("Could not remove {}: {}", copy.string(), ec.message()));
            }
        }
    }
    const std::string id = std::to_string(book_id);
    QD_TRY(remove_folder(cache / id));
    QD_TRY(remove_folder(cache / "ocr-pages" / id));
    return remove_folder(library / "figures" / id);
}

}  // namespace runtime::controller
