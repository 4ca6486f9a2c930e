// Heading lines ("Chapter 3: Forces", "UNIT IV", "पाठ 7") in four languages,
// their occurrences across pages, and the line signature with which the PDF
// import spots running headers and footers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/outline_section.h"
#include "ingest/sections.h"

namespace ingest {

struct Heading {
    std::string kind;
    std::string key;  // lower case: the number, or the name of an unnumbered heading
    std::string title;

    bool operator==(const Heading&) const = default;
};

// One recognised heading on one page (1-based); identity is "kind:key".
struct HeadingOccurrence {
    std::string kind;
    std::string identity;
    std::string title;
    std::size_t page = 0;

    bool operator==(const HeadingOccurrence&) const = default;
};

// `next_line` may complete a bare "Chapter 3" with its title; empty when
// there is none.
std::optional<Heading> parse_heading_line(std::string_view line, std::string_view next_line);

// Never fails; a document without headings gives an empty list.
std::vector<common::OutlineSection> heading_sections(const std::vector<std::string>& pages, std::size_t page_count);

// heading_sections in two steps: the headings of each page on its own (in
// line order; `page` is 1-based), then the sections they give together.
std::vector<HeadingOccurrence> page_heading_occurrences(std::string_view text, std::size_t page);
std::vector<common::OutlineSection> sections_from_page_headings(
    const std::vector<std::vector<HeadingOccurrence>>& on_pages, std::size_t page_count);

// One start per identity: the first of its longest run of adjacent pages
// among `kept` (else its last occurrence), titled with the best title seen
// in `all`. Sorted by (page, level of kind).
std::vector<HeadingOccurrence> prefer_heading_occurrences(const std::vector<HeadingOccurrence>& kept,
                                                          const std::vector<HeadingOccurrence>& all);

// Turns chosen heading starts into sections ending at `page_count` at most.
std::vector<common::OutlineSection> sections_from_heading_starts(const std::vector<HeadingOccurrence>& starts,
                                                                 std::size_t page_count);

// The line lower-cased without its number words, so that "Chapter 3 Forces
// 41" and "... 42" match; "#" for a bare number line.
std::string line_signature(std::string_view line);

}  // namespace ingest
