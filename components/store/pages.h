// One stored page text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace store {

// The text import stores for a page that has no text.
inline constexpr std::string_view kNoTextPage = "[no text]";

struct PageRecord {
    std::int64_t id = 0;       // page row id, the key of scripts, notes and audio
    std::int64_t ordinal = 0;  // 1-based page number
    std::string text;

    bool operator==(const PageRecord&) const = default;
};

}  // namespace store
