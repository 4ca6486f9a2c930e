/*
 * Filters out queries not worth searching, prepares the cache folder for the rest and then reports
 * the search as offline.
 */
#include "runtime/figures/web_figure.h"

#include "common/unicode.h"
#include "runtime/figures/figure_files.h"

namespace runtime::figures {

common::Result<std::optional<Figure>> web_figure(const std::filesystem::path& folder, std::string_view query) {
    const std::string_view trimmed = common::trim_unicode_whitespace(query);
    // Exactly 80 bytes still passes; a refused query creates no folder.
    if (trimmed.empty() || trimmed.size() > kMaxWebFigureQueryBytes) return std::nullopt;
    QD_TRY(create_figures_folder(folder));
    return common::fail("figure search is offline");
}

}  // namespace runtime::figures
