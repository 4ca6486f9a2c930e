// The blocking-pool bodies of the figure commands. Each owns its inputs,
// which the command copied while it held the locks (none for
// `study_figure_blocking`), and runs the figure code once, unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "figures/figure.h"

namespace commands {

common::Result<std::vector<runtime::figures::Figure>> page_figures_blocking(std::filesystem::path source,
                                                                           std::filesystem::path figures_folder,
                                                                           std::int64_t page, std::string page_text);
// The page image as a "data:" URL.
common::Result<std::string> original_pdf_page_blocking(std::filesystem::path source,
                                                       std::filesystem::path figures_folder, std::int64_t page);
common::Result<std::optional<runtime::figures::Figure>> study_figure_blocking(std::filesystem::path web_folder,
                                                                             std::string query);

}  // namespace commands
