// English words that no lexicon step gives (names above all: Fibonacci,
// Noether), read by espeak-ng in the voice's accent and written in the
// symbols of that accent's lexicon, before the letter-to-sound rules have to
// guess. espeak-ng's calls share one process-wide lock with the Hindi,
// Spanish and French road.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tts::phonemize {

enum class Accent : std::uint8_t { American, British };

// Every symbol the accent's lexicon uses.
std::u32string_view lexicon_symbols(Accent accent);

// espeak-ng's IPA in the accent's lexicon symbols: its diphthongs and
// affricates as the voice's single symbols, its r-coloured vowels as the
// lexicon writes them, the American reading without length marks; any other
// symbol outside the accent's set, spaces included, is dropped. Empty when
// nothing but stress marks would be left.
std::string from_espeak(std::string_view ipa, Accent accent);

// espeak-ng's reading of one word, as from_espeak gives it; empty when
// espeak-ng cannot be started or gives nothing.
std::string espeak_word(std::string_view word, Accent accent);

}  // namespace tts::phonemize
