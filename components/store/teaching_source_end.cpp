/*
 * Reads the setting that records how far a script's source reaches; a missing and a malformed
 * value both give an empty optional, while a failed read is an error.
 */
#include "store/internal/teaching_source_end.h"

#include <charconv>

#include "store/setting_keys.h"
#include "store/store.h"

namespace store::detail {
namespace {

std::optional<std::int64_t> parse_signed(std::string_view text) {
    // from_chars takes a minus sign but no plus, so the plus is removed here. The digit test then
    // keeps "+-7" from being read as -7, while "+7" gives 7.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

common::Result<std::optional<std::int64_t>> teaching_source_end(Store& store, std::int64_t page_id,
                                                                std::string_view mode) {
    QD_TRY_ASSIGN(auto stored, store.setting(setting_key::teaching_source_end(page_id, mode)));
    if (!stored) return std::nullopt;
    return parse_signed(*stored);
}

}  // namespace store::detail
