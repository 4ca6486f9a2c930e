// The pieces of a page-script request that come from the book around the
// page: the narrowest section and the chapter that hold it, the texts of its
// neighbouring pages, and the end of the previous page's script. Pure
// functions of the records they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "narration/lesson_source.h"
#include "store/pages.h"

namespace runtime::narration {

// Characters of a neighbouring page that are quoted, and words of the
// previous page's script.
inline constexpr std::size_t kNeighbourChars = 3500;
inline constexpr std::size_t kPreviousScriptWords = 300;

// Among the sections (of any kind) that hold the page, the one with the
// smallest span; the first in stored order on ties.
std::optional<common::OutlineSection> section_covering(const std::vector<common::OutlineSection>& sections,
                                                       std::int64_t ordinal);

// The same among the sections of kind "chapter".
std::optional<common::OutlineSection> find_enclosing_chapter(const std::vector<common::OutlineSection>& sections,
                                                             std::int64_t ordinal);

// "[Context page {}] {}" for each page right before and after `current`
// (within the chapter when one is given), with the first 3500 characters of
// its lesson part; never the current page itself.
std::vector<std::string> context_pages_collect(const std::vector<store::PageRecord>& pages,
                                               const store::PageRecord& current, std::optional<PageSpan> chapter);

// The last 300 words of a script, joined by single spaces.
std::string previous_script_ending(std::string_view script);

}  // namespace runtime::narration
