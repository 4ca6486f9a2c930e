// The pieces of a book's overview: the bounded sample of its pages that the
// tutor reads, the reading of the tutor's reply and the text stored as the
// overview. Pure; Narration::overview (document_overview.cpp) puts them
// together with the store and the tutor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/pages.h"

namespace runtime::narration {

inline constexpr std::size_t kOverviewSampleChars = 32000;
inline constexpr std::string_view kNoReadableText = "This document has no readable text yet.";

// "full_document_overview_v4_{book}_{language}".
std::string overview_cache_key(std::int64_t book_id, std::string_view language);

// The usable pages (text neither blank nor "[no text]"), each as
// "[Page {ordinal}]\n{text}\n\n": all of them up to 12; from 13 the first
// four and the last two clipped to 2000 characters, and from 16 ten pages
// from the middle clipped to 1500 between them. The whole is cut to `limit`
// characters. Empty when no page is usable.
std::string sample_document_overview_text(const std::vector<store::PageRecord>& pages, std::size_t limit);

struct OverviewReply {
    std::string title;
    std::string category;
    std::string overview;
    std::vector<std::string> key_points;  // at most seven, none blank
};

// The JSON object from the reply's first "{" to its last "}" when it has a
// non-blank "overview"; otherwise the whole reply, trimmed, is the overview.
OverviewReply read_overview_reply(std::string_view reply);

// The overview, then "\n\nKey ideas\n" and "• {point}" lines when there are
// key points.
std::string overview_text(const OverviewReply& reply);

}  // namespace runtime::narration
