// Text a person reads otherwise than its characters: a date written with two
// slashes, a time written h:mm, and the common abbreviations with a full
// stop. Runs on English text before the notation chain, whose fraction pass
// would read a date as two divisions; its words are lower case except month
// names, and a year stays in digits for the number reading.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tts::speech_notation {

// How a date reads when both of its first two numbers could be the month,
// and how any date is said: "December third 2024" (month first, American)
// or "the third of December 2024" (day first, British).
enum class DateOrder : std::uint8_t { MonthFirst, DayFirst };

// "12/25/2024" reads "December twenty fifth 2024"; "9:30" reads "nine
// thirty", "9:00" "nine o'clock", "9:05 pm" "nine oh five pee em"; "Dr.",
// "e.g." and the rest read as their words, and their full stop stays only
// where it ends the text. A number that cannot be a date or a time is left
// as written. Pure; never fails.
std::string read_written_forms(std::string_view text, DateOrder order);

}  // namespace tts::speech_notation
