// The "teaching_source_end_{}_{}" setting: the last source page a page's
// script covers, shared by the snapshot export and the resume scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace store {
class Store;
}

namespace store::detail {

// None when the setting is missing or is not a signed 64-bit decimal (a
// leading "+" or "-" is allowed).
common::Result<std::optional<std::int64_t>> teaching_source_end(Store& store, std::int64_t page_id,
                                                                std::string_view mode);

}  // namespace store::detail
