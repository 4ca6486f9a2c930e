// Numbers a person reads by what stands around them: money with its
// currency, a number with its unit, a range between two numbers, a version,
// a month and its day, a Roman numeral after a heading word or a ruler's
// name. Runs on English text before the notation chain; what it leaves in
// digits the number reading spells out later, years among them.
#pragma once

#include <string>
#include <string_view>

#include "tts/internal/speech_notation/written_forms.h"

namespace tts::speech_notation {

// "$4.99" reads "4 dollars 99 cents", "€20" "20 euros", "$3.2 billion"
// "3.2 billion dollars"; "5 km" "5 kilometers", "m/s²" "meters per second
// squared"; "10-12" "10 to 12" and "1914–1918" "nineteen fourteen to
// nineteen eighteen"; "v2.0.1" "version two point oh point one" and "Python
// 3.10" "Python three point ten"; "July 4, 1776" "July fourth, seventeen
// seventy six" (day first: "the fourth of July seventeen seventy six");
// "Chapter IV" "Chapter four", "Henry VIII" "Henry the eighth". Pure; never
// fails.
std::string read_written_numbers(std::string_view text, DateOrder order);

}  // namespace tts::speech_notation
