// Narration::cache_sentence_audio and sentence_cached: the audio of one
// sentence of a stored script, synthesised into the narration audio cache
// once, whichever thread gets to it first.
#include <fmt/format.h>

#include <filesystem>
#include <string>

#include "narration/audio_cache.h"
#include "narration/narration.h"
#include "narration/speaking_style.h"
#include "store/store.h"
#include "tts/tts.h"

namespace runtime::narration {

using answer::prompts::Mode;

common::Result<bool> Narration::sentence_cached(store::Store& store, std::int64_t page_id, Mode style,
                                                std::size_t index, std::string_view voice) const {
    QD_TRY_ASSIGN(std::optional<std::string> recorded,
                  store.audio_path(page_id, style.id(), static_cast<std::int64_t>(index), voice));
    return recorded && cached_audio_file(cache_root_, *recorded).has_value();
}

common::Status Narration::cache_sentence_audio(store::Store& store, std::int64_t book_id, const store::PageRecord& page,
                                               Mode style, std::size_t index, std::string_view text) {
    voice_->set_emotion(narration_speaking_style(store, book_id, style));
    QD_TRY_ASSIGN(const std::string language, store.page_output_language(book_id, page.ordinal));
    const std::string voice = voice_->cache_voice_for_language(text, language);
    const std::filesystem::path path =
        narration_audio_cache_path(cache_root_, *voice_, book_id, page, style, index, language);

    QD_TRY_ASSIGN(const bool cached, sentence_cached(store, page.id, style, index, voice));
    if (cached) return {};
    const Claim claim = this->claim(page.id, fmt::format("{}#{}", style.id(), index));
    // Another thread may have made it while this one waited for the claim.
    QD_TRY_ASSIGN(const bool cached_now, sentence_cached(store, page.id, style, index, voice));
    if (cached_now) return {};

    QD_TRY_ASSIGN(const tts::Synthesis synthesis, voice_->synthesize_with(text, language));
    QD_TRY(write_sentence_audio(path, synthesis));
    return record_sentence_audio(store, page.id, style, index, voice, path.string());
}

}  // namespace runtime::narration
