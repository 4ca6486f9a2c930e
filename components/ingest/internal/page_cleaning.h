// The last step of the PDF import: running headers and footers (lines at
// the top or bottom of many pages) are removed and each page's lines are
// joined into one line of words, mending words hyphenated across lines.
#pragma once

#include <string>
#include <vector>

namespace ingest {

// A line among the first or last two of a page is a running line when its
// signature (numbers left out) shows up in those places on enough pages:
// every page of a 1- or 2-page document, else max(3, ceil(n / 3)) pages.
void clean_page_texts(std::vector<std::string>& pages);

}  // namespace ingest
