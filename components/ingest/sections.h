// Sections a document declares itself in a printed table of contents, the
// recognisers of contents headings, section keywords and useless bookmark
// titles, and finish_sections, which gives sorted section starts their end
// pages. Nothing here fails: a source that finds nothing gives none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"

namespace ingest {

struct SectionStart {
    std::string kind;
    std::string title;
    std::size_t start_page = 0;
};

// Each start ends before the next start of the same or a lower level, the
// last ones at `last_page`; an end is never before its start.
std::vector<common::OutlineSection> finish_sections(const std::vector<SectionStart>& starts, std::size_t last_page);

// True when a bookmark title is useless as a section title (empty, a file
// name, a bare number or a code such as "ch01").
bool is_junk_outline_title(std::string_view title);
// `line` and `word` are already lower-case.
bool is_contents_heading(std::string_view line);
bool is_section_keyword(std::string_view word);

// Reads a printed table of contents among the first 40 pages and places its
// entries on physical pages (by the offset between printed and physical page
// numbers that the body text supports). `pages` holds page 1 first.
std::optional<std::vector<common::OutlineSection>> printed_contents_sections(const std::vector<std::string>& pages,
                                                                             std::size_t page_count);

// Stable sort by (page, level of kind), the order every section list keeps.
void sort_section_starts(std::vector<SectionStart>& starts);

}  // namespace ingest
