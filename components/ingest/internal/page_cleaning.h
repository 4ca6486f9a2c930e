// The last step of the PDF import: running headers and footers (lines at
// the top or bottom of many pages) are removed and each page's lines are
// joined into one line of words, mending words hyphenated across lines.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ingest {

// A page's non-empty lines, trimmed (views into its text), and the
// signatures of those among its first or last two (empty for the others).
struct PageLines {
    std::vector<std::string_view> lines;
    std::vector<std::string> signatures;
};
PageLines read_page_lines(std::string_view text);

// The signatures of running lines among all pages' lines (rule below).
std::set<std::string> running_lines(const std::vector<PageLines>& pages);
// The page's lines without its running ones, as one line of words.
std::string cleaned_page_text(const PageLines& page, const std::set<std::string>& running);

// A line among the first or last two of a page is a running line when its
// signature (numbers left out) shows up in those places on enough pages:
// every page of a 1- or 2-page document, else max(3, ceil(n / 3)) pages.
void clean_page_texts(std::vector<std::string>& pages);

}  // namespace ingest
