// Diagrams derived from the text of one page without the tutor: a labelled
// biology figure and canned topic diagrams (builtin_templates), a cycle, a
// numbered procedure, a lens or mirror set-up, a named molecule and a
// one-line equation, found by keywords and simple readers of the text.
// The narration pipeline stores them as the page's local diagrams.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "diagram/read.h"

namespace runtime::diagram {

// Stored beside each page's local diagrams; pages scanned by an older
// version of this scanner are scanned again.
inline constexpr std::int64_t kPageTextScanVersion = 2;

// At most two canonical specifications, each with "source" = "local", in
// the order found; none is an ordinary result. Pure; never fails.
std::vector<Json> from_page_text(std::string_view text);

}  // namespace runtime::diagram
