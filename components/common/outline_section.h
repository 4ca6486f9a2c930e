// One section of a document: what import detects and the library stores.
// Pages are 1-based physical page numbers; end_page is inclusive and never
// smaller than start_page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

struct OutlineSection {
    std::string kind;  // "part", "unit", "module", "chapter" or "lesson"
    std::string title;
    std::size_t start_page = 0;
    std::size_t end_page = 0;

    bool operator==(const OutlineSection&) const = default;
};

// Nesting level of a kind: a section contains the following sections of a
// higher level. "part", "unit", "module" 0; "chapter" 1; anything else 2.
inline int section_level(std::string_view kind) {
    if (kind == "part" || kind == "unit" || kind == "module") return 0;
    if (kind == "chapter") return 1;
    return 2;
}

}  // namespace common
