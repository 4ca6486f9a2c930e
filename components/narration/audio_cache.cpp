/*
 * Builds the path of a sentence's WAV file, writes audio to such a path and records the path in
 * the store's index. Before a recorded path is used as a file it is resolved and compared with the
 * cache root. A failed lookup reads as not cached, while a failed write or a refused path is
 * returned as an error.
 */
#include "narration/audio_cache.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/unicode.h"
#include "store/store.h"
#include "tts/tts.h"
#include "tts/wav.h"

namespace runtime::narration {

std::filesystem::path narration_audio_cache_path(const std::filesystem::path& cache_root, const tts::Tts& voice,
                                                 std::int64_t book_id, const store::PageRecord& page,
                                                 answer::prompts::Mode style, std::size_t sentence_index,
                                                 std::string_view language) {
    return cache_root / fmt::format("{}", book_id) / std::string(style.id()) /
           voice.cache_voice_for_language("", language) /
           fmt::format("page-{}-sentence-{}.wav", page.ordinal, sentence_index);
}

std::optional<std::filesystem::path> cached_audio_file(const std::filesystem::path& cache_root,
                                                       std::string_view recorded_path) {
    if (recorded_path.empty()) return std::nullopt;
    std::error_code error;
    // canonical needs the path to exist, so a cache root that has not been created yet means
    // nothing is cached.
    const std::filesystem::path root = std::filesystem::canonical(cache_root, error);
    if (error) return std::nullopt;
    const std::filesystem::path file = std::filesystem::canonical(std::filesystem::path(recorded_path), error);
    if (error || !std::filesystem::is_regular_file(file, error)) return std::nullopt;

    // Whole components, so that "audio-old/x.wav" is not inside "audio".
    auto [root_end, file_at] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // The root's components must run out first, with some of the file's left: for root "/c/audio",
    // "/c/audio/7/x.wav" passes, while "/c/audio" itself leaves nothing over and is refused.
    if (root_end != root.end() || file_at == file.end()) return std::nullopt;
    return file;
}

common::Result<std::string> recorded_audio_path(std::string_view path_bytes, std::size_t index) {
    if (!common::is_valid_utf8(path_bytes)) {
        return common::fail(fmt::format("Recording the audio of sentence {} failed", index),
                            common::Error("the audio file path is not valid UTF-8"));
    }
    return std::string(path_bytes);
}

common::Status write_sentence_audio(const std::filesystem::path& path, const tts::Synthesis& synthesis) {
    std::error_code error;
    // Folders that already exist are not an error, so sentences sharing a folder can be written
    // one after another.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return common::fail(fmt::format("creating audio cache {}", path.string()), common::Error(error.message()));
    return tts::write_audio_cache_wav(path, synthesis.sample_rate, synthesis.samples);
}

common::Status record_sentence_audio(store::Store& store, std::int64_t page_id, answer::prompts::Mode style,
                                     std::size_t index, std::string_view voice, std::string_view path_bytes) {
    // Checked before the store is touched, so a refused path leaves the index as it was.
    QD_TRY_ASSIGN(const std::string recorded, recorded_audio_path(path_bytes, index));
    return store.save_audio_path(page_id, style.id(), static_cast<std::int64_t>(index), voice, recorded);
}

}  // namespace runtime::narration
