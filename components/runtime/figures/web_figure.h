// A picture from the public image archives for a search query, cached in
// the web-figure folder. This first version searches nowhere: a query it
// would search for reports the search as offline.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "runtime/figures/figure.h"

namespace runtime::figures {

// A query longer than this many bytes (trimmed) is not searched.
inline constexpr std::size_t kMaxWebFigureQueryBytes = 80;

// None for a blank or over-long query. Otherwise the folder is created when
// missing (failing when it cannot be) and the search fails with "figure
// search is offline".
common::Result<std::optional<Figure>> web_figure(const std::filesystem::path& folder, std::string_view query);

}  // namespace runtime::figures
