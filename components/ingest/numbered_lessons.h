// Numbered lesson headings in the text ("3.2 Newton's Laws of Motion"),
// merged with the sections found so far, and the re-detection of sections
// over stored page texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"

namespace ingest {

// Adds the lessons numbered in the text (and the chapters they imply) to
// `base`. Comes back with `base` alone (less sections titled "Page ...")
// when base already has lessons or fewer than 3 lessons are found.
std::vector<common::OutlineSection> with_numbered_lessons(const std::vector<std::string>& pages, std::size_t page_count,
                                                          const std::vector<common::OutlineSection>& base);

// The better of the printed contents and the heading lines, with numbered
// lessons added. Empty when there are no pages.
std::vector<common::OutlineSection> detect_sections_from_pages(const std::vector<std::string>& pages);

// At least 2 letters, every letter upper-case.
bool is_all_caps(std::string_view word);
// "NEWTON'S LAWS OF MOTION" -> "Newton's Laws of Motion".
std::string title_case(std::string_view text);

}  // namespace ingest
