// Study style texts as the page sends them (current ids, retired ids, short
// words, free phrases) reduced to the canonical study style id that the
// library keeps. "casual" reads as the brief style, so it never comes out.
#pragma once

#include <string_view>

#include "answer/prompts/mode.h"

namespace commands {

// One of "brief_page_v3", "story_retelling_v2", "detailed_page_v1",
// "key_points", "deep", "example", "plain", "exam", "revision_v1", "quiz",
// "analogy_breakdown_v1"; a text that matches nothing gives
// "detailed_page_v1". Never fails.
std::string_view normalize_study_mode(std::string_view text);

// The style whose id `normalize_study_mode` gives for the text; never Casual.
answer::prompts::Mode study_mode_from_name(std::string_view text);

// Whether `text` holds `needle` byte for byte; an empty text holds no
// non-empty needle.
bool contains_substring(std::string_view needle, std::string_view text);

}  // namespace commands
