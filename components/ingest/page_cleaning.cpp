#include "ingest/internal/page_cleaning.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "common/unicode.h"
#include "ingest/internal/headings.h"
#include "ingest/internal/section_text.h"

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

bool in_zone(size_t index, size_t count) { return index < kZoneLines || index + kZoneLines >= count; }

std::string join_lines(const std::vector<std::string_view>& lines, const std::set<std::string>& repeated) {
    std::string joined;
    bool hyphen = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (in_zone(i, lines.size()) && !repeated.empty() && repeated.contains(line_signature(line))) continue;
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

}  // namespace

void clean_page_texts(std::vector<std::string>& pages) {
    const size_t n = pages.size();
    std::vector<std::vector<std::string_view>> lines;
    lines.reserve(n);
    for (const std::string& page : pages) lines.push_back(page_lines(page));

    std::set<std::string> repeated;
    if (n > 1) {
        std::map<std::string, size_t> page_counts;
        for (const auto& page : lines) {
            std::set<std::string> signatures;
            for (size_t i = 0; i < page.size(); ++i) {
                if (!in_zone(i, page.size())) continue;
                std::string signature = line_signature(page[i]);
                if (!signature.empty()) signatures.insert(std::move(signature));
            }
            for (const std::string& signature : signatures) ++page_counts[signature];
        }
        const size_t threshold = n <= 2 ? n : std::max<size_t>(3, (n + 2) / 3);
        for (const auto& [signature, count] : page_counts)
            if (count >= threshold) repeated.insert(signature);
    }

    // The new texts are built before any page is replaced: the lines view
    // the old ones.
    std::vector<std::string> cleaned;
    cleaned.reserve(n);
    for (const auto& page : lines) cleaned.push_back(join_lines(page, repeated));
    pages = std::move(cleaned);
}

}  // namespace ingest
