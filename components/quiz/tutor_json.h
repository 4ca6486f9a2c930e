// The JSON part of a tutor reply, for the study tools that ask the model for
// one object or one list. Only cuts; reading the JSON is the caller's step.
#pragma once

#include <string_view>

#include "common/result.h"

namespace runtime::quiz {

inline constexpr const char* kTutorInvalidResponse = "The tutor returned an invalid response";
inline constexpr const char* kTutorIncompleteResponse = "The tutor returned an incomplete response";

// From the first `open` through the last `close`, both included. No `open`,
// or the last `close` before it: "The tutor returned an invalid response";
// no `close` at all: "The tutor returned an incomplete response".
common::Result<std::string_view> parse_tutor_json(std::string_view reply, char open, char close);

}  // namespace runtime::quiz
