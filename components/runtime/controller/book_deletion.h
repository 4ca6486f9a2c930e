// Removing the files a deleted book leaves behind, once its library rows
// are gone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "store/store.h"

namespace runtime::controller {

// Removes the listed audio files that lie inside `cache`, then the book's
// downloaded source copy in the `library` folder, its cached audio and OCR
// page images under `cache` and its figures under `library`. An empty
// `library` folder leaves out everything but the audio files.
common::Status remove_book_files(const std::filesystem::path& cache, const std::filesystem::path& library,
                                 std::int64_t book_id, const std::optional<store::BookRecord>& record,
                                 const std::vector<std::string>& audio_files);

}  // namespace runtime::controller
