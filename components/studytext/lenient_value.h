// The forgiving conversions of an interview question's teaching aids: the
// tutor model writes them as strings, lists, numbers or nothing at all, and
// none of these forms makes the question unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace runtime::quiz {

// A string as it is; a number as its JSON text (3, 2.5); anything else empty.
std::string lenient_text(const nlohmann::json& value);

// A string trimmed and split at commas (pieces trimmed, empty ones dropped);
// an array's strings trimmed (empty ones dropped) and numbers as their JSON
// text, other elements dropped; anything else the empty list.
std::vector<std::string> lenient_list(const nlohmann::json& value);

// An integer in the signed 64-bit range; a string holding exactly a decimal
// integer with an optional sign; anything else 0.
std::int64_t lenient_int(const nlohmann::json& value);

}  // namespace runtime::quiz
