// Code and paths as a programmer reads them aloud: a path or file name with
// "slash" and "dot" and no full stop inside it, a command option with its
// dash, "&&" and "||", an underscore inside a name, and a function of one
// letter applied to its argument. Runs on English text before the notation
// chain, whose subscript and fraction passes would read these otherwise.
#pragma once

#include <string>
#include <string_view>

namespace tts::speech_notation {

// "/etc/apt/sources.list" reads "slash etc slash apt slash sources dot list",
// "results.csv" "results dot see ess vee", "ls -la" "ls dash ell ay",
// "--help" "dash dash help", "a && b" "a and b", "x_max" "x underscore max"
// (while "x_1" stays for the subscript reading) and "f(x)" "f of x". Pure;
// never fails.
std::string read_code_forms(std::string_view text);

}  // namespace tts::speech_notation
