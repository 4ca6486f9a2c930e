// Record arguments that the tutor records' own readers check member by
// member while the frame reads the call (the `ranges` of the quiz commands
// and the `question` of the grading and coaching commands), so a bad member
// fails inside the frame's invalid-argument text before the command runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/common/frame.h"

namespace commands {

// Gives the reader's detail for a value that does not read, else none.
using RecordCheck = std::optional<std::string> (*)(const Json& value);

// The check of a list of page ranges.
std::optional<std::string> check_quiz_ranges(const Json& value);

// The check of a record argument by its name ("struct QuizQuestion"); null
// for records whose arguments the frame checks by form only.
RecordCheck record_check(std::string_view record);

}  // namespace commands
