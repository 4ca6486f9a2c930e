// espeak-ng's phonemiser for Hindi, Spanish and French, as voice-model
// symbols. It stands in for a neural pronunciation model on pieces the
// lexicons miss, and generates the built-in lexicons at build time. For
// English it reads the words the English lexicons lack (tts/phonemize).
//
// libespeak-ng keeps global state, so every call takes one process-wide lock.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tts::multilingual {

// espeak-ng's IPA for `text` in `language` ("hi", "es" or "fr"), words
// separated by single spaces, language-switch marks removed. Fails when
// espeak-ng or its data for the language cannot be loaded.
common::Result<std::string> espeak_ipa(std::string_view text, std::string_view language);

// The same for English text in espeak-ng's "en-us" or "en-gb" voice; any
// other voice name fails.
common::Result<std::string> espeak_english_ipa(std::string_view text, std::string_view voice);

// espeak-ng's IPA rewritten into the voice model's symbols: its diphthongs
// and affricates as the model's single symbols, a few per-language vowel
// and consonant choices; characters the model lacks, and espeak-ng's own
// marks that look like punctuation, are dropped.
std::string to_voice_symbols(std::string_view ipa, std::string_view language);

// espeak_ipa then to_voice_symbols.
common::Result<std::string> espeak_phonemes(std::string_view text, std::string_view language);

// Every symbol of the voice model but the space: punctuation, phonemes,
// stress, length and intonation marks.
std::u32string_view voice_symbols();

}  // namespace tts::multilingual
