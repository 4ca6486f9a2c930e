// Building blocks of the answer prompt's context: the searchable terms of a
// question, the ranking of candidate pages by the terms they hold, the
// fallback choice of pages, and the labels pages are shown to the tutor
// under. Pure functions over in-memory lists; which lists and limits are
// used is the session's choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/outline_section.h"
#include "store/pages.h"

namespace runtime::controller {

// Page ids already placed in the context, not to be offered again.
using ExcludedPages = std::unordered_set<std::int64_t>;

// A labelled text as the tutor will see it.
struct ContextEntry {
    std::string label;
    std::string text;
    bool operator==(const ContextEntry&) const = default;
};

struct PageHit {
    std::size_t index = 0;  // in the candidate list
    std::size_t question_hits = 0;
    std::size_t second_hits = 0;
    bool operator==(const PageHit&) const = default;
};

// The pieces of an already lower-cased text between characters that are
// not alphanumeric, longer than two characters and not stop words; order
// and repeats kept.
std::vector<std::string> query_terms(std::string_view lower_text);

// For each candidate not excluded, how many entries of each term list occur
// in its lower-cased text (plain substrings; a repeated term counts each
// time); pages with no hit are left out. Nothing when both lists are empty.
std::vector<PageHit> related_page_hits(std::span<const store::PageRecord> pages, const ExcludedPages& excluded,
                                       std::span<const std::string> question_terms,
                                       std::span<const std::string> second_terms);

// The ranking order: more question hits, then more second-text hits, then
// the lower index.
bool page_hit_before(const PageHit& a, const PageHit& b);

// Up to `n` indices of pages not excluded, walking from `start`.
std::vector<std::size_t> first_free_pages(std::span<const store::PageRecord> pages, const ExcludedPages& excluded,
                                          std::size_t start, std::size_t n);

// "Page {} · {}" with the title of the first section holding the page, or
// "Page {}".
std::string page_label(const store::PageRecord& page, std::span<const common::OutlineSection> sections);
// The same with " · relevant elsewhere" at the end.
std::string elsewhere_label(const store::PageRecord& page, std::span<const common::OutlineSection> sections);

// One page per entry so entries can be ranked like pages: the text is the
// label, a line feed and the entry's text; the k-th has id first + k and
// number first + k + 1.
std::vector<store::PageRecord> context_pseudo_pages(std::span<const ContextEntry> entries, std::int64_t first);

}  // namespace runtime::controller
