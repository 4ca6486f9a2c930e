// Study style texts as the page sends them (current ids, retired ids, short
// words, free phrases) reduced to the canonical study style id that the
// library keeps. "casual" reads as the brief style, so it never comes out.
#pragma once

#include <string_view>

#include "answer/prompts/mode.h"

namespace commands {

// The canonical id of one style other than Casual; a text that matches
// nothing gives the Detailed style's id. Never fails.
std::string_view normalize_study_mode(std::string_view text);

// The style whose id `normalize_study_mode` gives for the text; never Casual.
answer::prompts::Mode study_mode_from_name(std::string_view text);

// Whether `text` holds `needle` byte for byte; an empty text holds no
// non-empty needle.
bool contains_substring(std::string_view needle, std::string_view text);

}  // namespace commands
