// English text normalisation for speech: the last symbols left in a sentence
// become words and every number written in ASCII digits is spelled out, so
// the tokenizer only sees words the lexicon can pronounce.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tts::phonemize {

// Symbols to words, then numbers, years, decimals and caret powers to words.
// Never fails.
std::string normalize(std::string_view text);

// English words of n, lower case, single spaces, no "and", no hyphens
// ("one hundred five"). Values of 10^15 and more read their count of
// trillions as a number of its own ("one thousand trillion").
std::string number_words(std::uint64_t n);

// Words of 1 to 999; the building block of number_words.
std::string group_words(std::uint32_t g);

}  // namespace tts::phonemize
