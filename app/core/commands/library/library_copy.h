// The library's private copies of documents: "downloaded_sources" in the
// library folder holds one file per document, "{sha256 hex}.{extension}",
// with exactly the bytes that were hashed. A copy is written through a
// temporary file ".{hash}.{pid}.{nanoseconds since the epoch}.tmp" in the
// same folder, created exclusively, flushed to disk and renamed onto the
// copy in one step, so two writers of the same document never see a partial
// file and the last rename stands whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "store/library_files.h"

namespace commands {

using store::kDownloadedSources;

// The copy's path in `folder` ("downloaded_sources" itself).
std::filesystem::path library_copy_path(const std::filesystem::path& folder, std::string_view hash,
                                        std::string_view extension);

// Writes `bytes` onto `copy` through a new temporary file; the temporary file
// is removed again when a step fails. The error is the failing step's.
common::Status write_library_copy(const std::filesystem::path& copy, std::string_view hash, std::string_view bytes);

// Leaves a copy whose bytes hash to `hash` as it is; writes a missing copy,
// and replaces one whose bytes no longer match (a damaged copy would
// otherwise stop every later import of the document). Reading an existing
// copy that is not a regular file, or cannot be read, fails.
common::Status ensure_library_copy(const std::filesystem::path& copy, std::string_view hash, std::string_view bytes);

// Marks the document of `hash` as being saved by a job of this process from
// before its copy is written until its book is stored, so that a sweep of
// leftovers never takes a copy that a running job is about to use.
class LibraryCopyClaim {
public:
    explicit LibraryCopyClaim(std::string hash);
    ~LibraryCopyClaim();
    LibraryCopyClaim(const LibraryCopyClaim&) = delete;
    LibraryCopyClaim& operator=(const LibraryCopyClaim&) = delete;

    // Whether a job of this process holds a claim on `hash`.
    static bool held(std::string_view hash);

private:
    std::string hash_;
};

}  // namespace commands
