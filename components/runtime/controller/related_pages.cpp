/*
 * Picks search words out of a lower-cased text, counts how many of them each page holds, and
 * builds the page labels. The lists query_terms returns can be handed to related_page_hits, whose
 * hits come back in page order, not ranked; page_hit_before is the comparison that ranks them.
 * Indices in the results point into the span passed in, so they hold only for that same list.
 * Nothing is kept between calls.
 */
#include "runtime/controller/related_pages.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "common/char_class.h"
#include "common/text_case.h"
#include "runtime/controller/phrase_text.h"
#include "runtime/controller/section_lookup.h"

namespace runtime::controller {

namespace {

// Lower case, like the words compared with it.
constexpr std::string_view kStopWords[] = {
    "the",  "and",   "for",  "that", "this",    "with", "what",   "when",   "where", "which",
    "does", "mean",  "means", "about", "from",  "into", "have",   "has",    "was",   "were",
    "are",  "you",   "your", "can",  "could",   "would", "should", "please", "explain", "tell",
    "page", "earlier", "later", "do", "by",     "it",   "is",     "a",      "an",
};
// Adding or removing a word means changing this number too, or the build stops.
static_assert(std::size(kStopWords) == 39);

constexpr std::size_t kMinTermChars = 3;

// Counts terms, not occurrences: "cell" found five times adds one, and it also matches inside
// "cellular".
std::size_t occurring(std::string_view text, std::span<const std::string> terms) {
    return static_cast<std::size_t>(std::count_if(
        terms.begin(), terms.end(), [&](const std::string& term) { return text.find(term) != std::string_view::npos; }));
}

// The suffix comes last with or without a section: "Page 12 · Cells · relevant elsewhere", or
// "Page 12 · relevant elsewhere".
std::string label_with(const store::PageRecord& page, std::span<const common::OutlineSection> sections,
                       std::string_view suffix) {
    if (auto section = first_section_at(sections, page.ordinal))
        return fmt::format("Page {} \u00b7 {}{}", page.ordinal, section->title, suffix);
    return fmt::format("Page {}{}", page.ordinal, suffix);
}

}  // namespace

// "what is the cell wall" gives "cell" and "wall": "is" fails on length, "what" and "the" as stop
// words.
std::vector<std::string> query_terms(std::string_view lower_text) {
    std::vector<std::string> terms;
    for (std::string_view word : word_runs(lower_text)) {
        if (common::count_chars(word) < kMinTermChars) continue;
        if (is_one_of(word, kStopWords)) continue;
        terms.emplace_back(word);
    }
    return terms;
}

std::vector<PageHit> related_page_hits(std::span<const store::PageRecord> pages, const ExcludedPages& excluded,
                                       std::span<const std::string> question_terms,
                                       std::span<const std::string> second_terms) {
    std::vector<PageHit> hits;
    if (question_terms.empty() && second_terms.empty()) return hits;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (excluded.contains(pages[i].id)) continue;
        // One lower-cased copy serves both lists; a term holding capitals would not match it.
        const std::string lower = common::full_lower(pages[i].text);
        PageHit hit{i, occurring(lower, question_terms), occurring(lower, second_terms)};
        if (hit.question_hits > 0 || hit.second_hits > 0) hits.push_back(hit);
    }
    return hits;
}

// Second hits only break ties, so 2 and 0 rank before 1 and 9.
bool page_hit_before(const PageHit& a, const PageHit& b) {
    if (a.question_hits != b.question_hits) return a.question_hits > b.question_hits;
    if (a.second_hits != b.second_hits) return a.second_hits > b.second_hits;
    return a.index < b.index;
}

// Excluded pages don't use up `n`: from 1 with `n` 2 and index 2 excluded, the result is 1 and 3.
// A start past the end gives an empty list.
std::vector<std::size_t> first_free_pages(std::span<const store::PageRecord> pages, const ExcludedPages& excluded,
                                          std::size_t start, std::size_t n) {
    std::vector<std::size_t> out;
    for (std::size_t i = start; i < pages.size() && out.size() < n; ++i)
        if (!excluded.contains(pages[i].id)) out.push_back(i);
    return out;
}

std::string page_label(const store::PageRecord& page, std::span<const common::OutlineSection> sections) {
    return label_with(page, sections, "");
}

std::string elsewhere_label(const store::PageRecord& page, std::span<const common::OutlineSection> sections) {
    return label_with(page, sections, " \u00b7 relevant elsewhere");
}

// With `first` 100, the third entry gets id 102 and number 103.
std::vector<store::PageRecord> context_pseudo_pages(std::span<const ContextEntry> entries, std::int64_t first) {
    std::vector<store::PageRecord> pages;
    pages.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const auto offset = static_cast<std::int64_t>(k);
        pages.push_back({first + offset, first + offset + 1, fmt::format("{}\n{}", entries[k].label, entries[k].text)});
    }
    return pages;
}

}  // namespace runtime::controller
