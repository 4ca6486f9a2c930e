// The canonical diagram specification: what the library stores and the front
// end draws. `validate` recognises the kind under any of its names, reads
// every member under its short and long names, cleans and clips every text,
// bounds every list, drops what it does not know and refuses a specification
// that lacks its kind's content or whose compact text would pass 32,000
// bytes. A canonical specification validates to itself.
//
// Objects keep their members in ascending byte order and numbers are doubles
// (3 is written 3.0). Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "diagram/read.h"

namespace runtime::diagram {

inline constexpr std::size_t kMaxSpecBytes = 32000;

// The canonical specification, or nothing when `spec` is not a valid diagram.
std::optional<Json> validate(const Json& spec);

// The canonical forms of diagrams derived from page text, in order, refused
// ones left out; a "source" member is carried over as it is.
std::vector<Json> validate_derived_diagrams(const std::vector<Json>& specs);

// A plot function: at most 60 bytes of digits, spaces, ( ) * + , - . / ^ and
// the names x, e, pi, ln, sin, cos, tan, abs, log, exp and sqrt.
bool is_simple_formula_text(std::string_view text);

}  // namespace runtime::diagram
