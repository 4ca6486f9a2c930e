// English text normalisation for speech: the last symbols left in a sentence
// become words and every number written in ASCII digits is spelled out, so
// the tokenizer only sees words the lexicon can pronounce.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tts::phonemize {

// Symbols to words, then numbers, years, decades, ordinals, decimals and
// caret powers to words. A four-digit number is a count ("2048 bytes" two
// thousand forty eight) unless it reads as a year: after since, until, year,
// circa or a month name, after in, by, from, before, after, during or
// between when no plural word follows it, before an era (AD, BC), as a
// decade ("1990s"), or after "to" or "and" that follow a year. Never fails.
std::string normalize(std::string_view text);

// A year as said: "nineteen oh five", "nineteen hundred", "two thousand",
// "two thousand nine", "twenty twenty four"; outside 1000 to 2099 the
// number's own words.
std::string year_words(std::uint64_t year);

// "first", "twenty second", "one hundredth".
std::string ordinal_words(std::uint64_t n);

// English words of n, lower case, single spaces, no "and", no hyphens
// ("one hundred five"). Values of 10^15 and more read their count of
// trillions as a number of its own ("one thousand trillion").
std::string number_words(std::uint64_t n);

// Words of 1 to 999; the building block of number_words.
std::string group_words(std::uint32_t g);

}  // namespace tts::phonemize
