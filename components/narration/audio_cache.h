// Where the narration audio cache keeps a sentence's WAV file, and which
// recorded paths may be played.
//
// Layout below the cache root: "{book id}/{style id}/{voice}/
// page-{ordinal}-sentence-{index}.wav", where the voice folder is the
// voice's cache key for the page's output language (never with the
// "-notation2" suffix; the index rows carry that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "answer/prompts/mode.h"
#include "common/result.h"
#include "store/pages.h"

namespace store {
class Store;
}
namespace tts {
class Tts;
struct Synthesis;
}

namespace runtime::narration {

std::filesystem::path narration_audio_cache_path(const std::filesystem::path& cache_root, const tts::Tts& voice,
                                                 std::int64_t book_id, const store::PageRecord& page,
                                                 answer::prompts::Mode style, std::size_t sentence_index,
                                                 std::string_view language);

// The file a recorded path names, when it is a regular file inside the cache
// root once both are resolved (normalised, symbolic links followed). Index
// rows arrive from other devices through cloud sync, so a row that points
// anywhere else counts as not cached.
std::optional<std::filesystem::path> cached_audio_file(const std::filesystem::path& cache_root,
                                                       std::string_view recorded_path);

// The text an index row records for a cache file of sentence `index`. A
// path that is not valid UTF-8 is refused: stored with replacement
// characters it would never name the file again.
common::Result<std::string> recorded_audio_path(std::string_view path_bytes, std::size_t index);

// Writes a sentence's synthesised audio to its cache file, making the
// file's folders first.
common::Status write_sentence_audio(const std::filesystem::path& path, const tts::Synthesis& synthesis);

// Records in the audio cache index that sentence `index` of the page's
// script in `style`, said in the voice keyed `voice`, is the file at
// `path_bytes`.
common::Status record_sentence_audio(store::Store& store, std::int64_t page_id, answer::prompts::Mode style,
                                     std::size_t index, std::string_view voice, std::string_view path_bytes);

}  // namespace runtime::narration
