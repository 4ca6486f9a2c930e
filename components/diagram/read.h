// The reading rules every diagram member goes through: a member under its
// accepted names, a cleaned and clipped text, a number written as a number
// or as text, bounded lists of numbers and texts, and a range.
//
// A JSON null stands for "absent" throughout: a rule that finds nothing
// readable gives null or an empty result, never an error. Pure functions.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace runtime::diagram {

using Json = nlohmann::json;

// The value under the first of `names` present in `object` (tried in
// order); null when none is present, when `object` is not an object, or when
// the first one present holds null (later names are then not tried).
const Json& diagram_member(const Json& object, std::initializer_list<std::string_view> names);

// A string trimmed of white space, without control characters and at most
// `max_chars` characters, a longer one ending in "…"; nothing for a
// non-string or a blank text.
std::optional<std::string> diagram_text_field(const Json& value, std::size_t max_chars);

// A finite number, given as a JSON number or as a decimal number in a string.
std::optional<double> diagram_number(const Json& value);

// The readable numbers among the first `limit` elements of an array.
std::vector<double> diagram_numbers_collect(const Json& value, std::size_t limit);

// The first two elements of an array when both read as numbers.
std::optional<std::pair<double, double>> diagram_range(const Json& value);

// The first `max_entries` readable texts of an array: strings, or objects
// with "l" | "label" | "text"; unreadable elements are skipped.
std::vector<std::string> diagram_text_list(const Json& value, std::size_t max_entries, std::size_t max_chars);

}  // namespace runtime::diagram
