// Study style texts as the page sends them (current ids, retired ids, short
// words, free phrases) reduced to the canonical study style id that the
// library keeps. "casual" reads as the brief style, so it never comes out.
#pragma once

#include <string_view>

namespace commands {

// One of "brief_page_v3", "story_retelling_v2", "detailed_page_v1",
// "key_points", "deep", "example", "plain", "exam", "revision_v1", "quiz",
// "analogy_breakdown_v1"; a text that matches nothing gives
// "detailed_page_v1". Never fails.
std::string_view normalize_study_mode(std::string_view text);

}  // namespace commands
