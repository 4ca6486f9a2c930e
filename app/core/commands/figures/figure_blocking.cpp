/*
 * Forwards three figure requests to the figures code and returns its results unchanged. The work
 * runs on the calling thread, and the parameters are taken by value, so each call owns its paths
 * and text and does not depend on the caller's variables staying alive.
 */
#include "commands/figures/figure_blocking.h"

#include "figures/original_page.h"
#include "figures/pdf_page_figures.h"
#include "figures/web_figure.h"

namespace commands {

common::Result<std::vector<runtime::figures::Figure>> page_figures_blocking(std::filesystem::path source,
                                                                           std::filesystem::path figures_folder,
                                                                           std::int64_t page, std::string page_text) {
    return runtime::figures::pdf_page_figures(source, figures_folder, page, page_text);
}

common::Result<std::string> original_pdf_page_blocking(std::filesystem::path source,
                                                       std::filesystem::path figures_folder, std::int64_t page) {
    return runtime::figures::render_original_page(source, figures_folder, page);
}

// Success may still carry no figure, so callers must check the optional as well as the error.
common::Result<std::optional<runtime::figures::Figure>> study_figure_blocking(std::filesystem::path web_folder,
                                                                             std::string query) {
    return runtime::figures::web_figure(web_folder, query);
}

}  // namespace commands
