// One detected section of a document, also the library's section record.
// Pages are 1-based physical page numbers; end_page is inclusive and never
// smaller than start_page.
#pragma once

#include <cstddef>
#include <string>

namespace ingest {

struct OutlineSection {
    std::string kind;  // "part", "unit", "module", "chapter" or "lesson"
    std::string title;
    std::size_t start_page = 0;
    std::size_t end_page = 0;

    bool operator==(const OutlineSection&) const = default;
};

}  // namespace ingest
