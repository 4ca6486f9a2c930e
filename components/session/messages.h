// Messages of the study session's errors that several of its commands give,
// each defined once so that every command fails with the same text.
#pragma once

#include <string_view>

namespace session {

inline constexpr std::string_view kNoActiveBook = "no active book";
inline constexpr std::string_view kNoStyleSelected = "no narration mode selected";

}  // namespace session
