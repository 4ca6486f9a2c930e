/*
 * Walks the candidate pages in the given order and stops at the first whose recorded end reaches
 * the target page's ordinal. Each candidate takes two reads, because the setting's key is built
 * from the page id and the cache mode kept for the style. A lookup that gives no usable number
 * just moves the walk on to the next candidate.
 */
#include "runtime/controller/slice_coverage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

#include "store/setting_keys.h"

namespace runtime::controller {

namespace {

// An optional "+" or "-", then digits only.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
    // from_chars takes a minus but no plus, so the plus is removed here. Without the digit test
    // "+-5" would be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to fill the whole text: "12a" ends early, and a value beyond 64 bits sets ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> recorded_source_end(store::Store& library, std::string_view style_id,
                                                const store::PageRecord& page) {
    auto key = library.page_cache_mode(page.id, style_id);
    if (!key) return std::nullopt;
    auto stored = library.setting(store::setting_key::teaching_source_end(page.id, *key));
    if (!stored || !*stored) return std::nullopt;
    return signed_decimal(**stored);
}

}  // namespace

bool covered_by_earlier_slice(store::Store& library, std::string_view style_id,
                              std::span<const store::PageRecord> pages, std::size_t target_index,
                              std::span<const store::PageRecord> candidates, std::size_t max_count) {
    if (target_index >= pages.size()) return false;
    const std::int64_t target = pages[target_index].ordinal;
    const std::size_t count = std::min(max_count, candidates.size());
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::int64_t> end = recorded_source_end(library, style_id, candidates[i]);
        if (end && *end >= target) return true;
    }
    return false;
}

}  // namespace runtime::controller
