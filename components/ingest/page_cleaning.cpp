/*
 * Drops lines that recur at the edges of many pages, such as running headers, and joins the rest
 * of each page into one line of text. Pages are first cut into trimmed lines with signatures for
 * the edge lines; the signatures are then counted over all pages, which is why that step stands
 * between the two page-by-page passes.
 */
#include "ingest/internal/page_cleaning.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "common/unicode.h"
#include "ingest/internal/headings.h"
#include "ingest/internal/section_text.h"
#include "ingest/internal/import_threads.h"

namespace ingest {
namespace {

constexpr size_t kZoneLines = 2;

std::vector<std::string_view> page_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::string_view line : section_text::split_lines(text)) {
        line = common::trim_unicode_whitespace(line);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// On a page of four lines or fewer every line is in the zone; of five lines only index 2 is
// outside.
bool in_zone(size_t index, size_t count) { return index < kZoneLines || index + kZoneLines >= count; }

}  // namespace

PageLines read_page_lines(std::string_view text) {
    PageLines page{page_lines(text), {}};
    page.signatures.resize(page.lines.size());
    for (size_t i = 0; i < page.lines.size(); ++i)
        if (in_zone(i, page.lines.size())) page.signatures[i] = line_signature(page.lines[i]);
    return page;
}

std::string cleaned_page_text(const PageLines& page, const std::set<std::string>& repeated) {
    std::string joined;
    bool hyphen = false;
    for (size_t i = 0; i < page.lines.size(); ++i) {
        std::string_view line = page.lines[i];
        // Lines outside the zone have an empty signature and stay. Skipping leaves the hyphen flag
        // alone, so a word broken before a dropped line still joins the next kept one.
        if (!page.signatures[i].empty() && repeated.contains(page.signatures[i])) continue;
        if (!hyphen && !joined.empty()) joined += ' ';
        joined += line;
        hyphen = line.ends_with('-');
        if (hyphen) joined.pop_back();
    }
    std::string collapsed;
    for (std::string_view word : common::split_unicode_whitespace(joined)) {
        if (!collapsed.empty()) collapsed += ' ';
        collapsed += word;
    }
    return collapsed;
}

std::set<std::string> running_lines(const std::vector<PageLines>& lines) {
    const size_t n = lines.size();
    std::set<std::string> repeated;
    // With one page the threshold below would be 1 and every signed line would count as repeated.
    if (n <= 1) return repeated;
    std::map<std::string, size_t> page_counts;
    for (const PageLines& page : lines) {
        // A set, so a line found twice on one page counts once.
        std::set<std::string> signatures;
        for (const std::string& signature : page.signatures)
            if (!signature.empty()) signatures.insert(signature);
        for (const std::string& signature : signatures) ++page_counts[signature];
    }
    // A third of the pages rounded up, but at least 3: 9 pages need 3, 10 need 4. Two pages need
    // both.
    const size_t threshold = n <= 2 ? n : std::max<size_t>(3, (n + 2) / 3);
    for (const auto& [signature, count] : page_counts)
        if (count >= threshold) repeated.insert(signature);
    return repeated;
}

void clean_page_texts(std::vector<std::string>& pages) {
    const size_t n = pages.size();
    std::vector<PageLines> lines(n);
    for_each_job(n, kPagesPerWorker, "pdf-clean", [&](size_t i) { lines[i] = read_page_lines(pages[i]); });
    const std::set<std::string> running = running_lines(lines);
    // The new texts are built before any page is replaced: the lines view
    // the old ones.
    std::vector<std::string> cleaned(n);
    for_each_job(n, kPagesPerWorker, "pdf-clean",
                 [&](size_t i) { cleaned[i] = cleaned_page_text(lines[i], running); });
    pages = std::move(cleaned);
}

}  // namespace ingest
