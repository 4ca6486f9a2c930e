/*
 * Gives a PDF page as a data URL, from the stored picture if there is a usable one and otherwise
 * by running the renderer. A new picture is drawn under a temporary name, checked, renamed to its
 * final name and then read back from there. Calls share no lock, just a counter that keeps their
 * temporary names apart.
 */
#include "figures/original_page.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <system_error>

#include "common/child_process.h"
#include "ingest/bundled_ocr.h"
#include "figures/figure_files.h"
#include "figures/image_data.h"

namespace runtime::figures {
namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> render_sequence{0};

// An empty picture is no picture: it would be served as a blank image for good.
std::optional<std::string> picture_data_url(const fs::path& path) {
    auto url = image_data_url(path);
    // With no bytes the URL stops at the comma before the payload, and a comma is not a base64
    // character, so the ending identifies an empty file.
    if (!url || url->ends_with(',')) return std::nullopt;
    return url;
}

// The temporary file and whatever a killed renderer left beside it (its own
// "{output}.XXXXXX" before the rename).
void remove_render_leftovers(const fs::path& temporary) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    std::string prefix = temporary.filename().string() + ".";
    // An error in opening or advancing the listing ends the loop without throwing, so this cleanup
    // is best effort.
    for (fs::directory_iterator it(temporary.parent_path(), ignored), end; !ignored && it != end; it.increment(ignored)) {
        if (it->path().filename().string().starts_with(prefix)) fs::remove(it->path(), ignored);
    }
}

bool run_renderer(const fs::path& pdf, std::int64_t page, const fs::path& output) {
    common::ChildCommand command;
    command.program = ingest::bundled_ocr::ocr_resource_dir() / "foliosnap";
    // The renderer gets its input through environment variables, not arguments.
    command.env_set = {{"QUORINDEL_FIGURE_PDF", pdf.string()},
                       {"QUORINDEL_FIGURE_PAGE", std::to_string(page)},
                       {"QUORINDEL_FIGURE_OUTPUT", output.string()}};
    command.env_remove = ingest::bundled_ocr::secret_variables();
    return ingest::bundled_ocr::run(command).has_value();
}

}  // namespace

common::Result<std::string> render_original_page(const fs::path& pdf, const fs::path& figures_folder,
                                                 std::int64_t page) {
    if (page < 1) return common::fail("Invalid PDF page");
    QD_TRY(create_figures_folder(figures_folder));

    fs::path result = figures_folder / whole_page_file_name(page);
    if (auto url = picture_data_url(result)) return std::move(*url);

    // The name has to end in ".png", because the check below takes the media type from the
    // extension.
    fs::path temporary = figures_folder / fmt::format("page-render-{}-{}.png", static_cast<std::uint32_t>(::getpid()),
                                                      render_sequence++);
    // The picture is checked before the rename, so a run that reports success but leaves an empty
    // or unreadable file does not reach the final name.
    if (!run_renderer(pdf, page, temporary) || !picture_data_url(temporary)) {
        remove_render_leftovers(temporary);
        return common::fail("Could not render the original PDF page");
    }
    std::error_code ec;
    fs::rename(temporary, result, ec);
    // A failed rename is not returned at once: the read below still succeeds if another render has
    // put a picture under the final name.
    if (ec) fs::remove(temporary, ec);
    auto url = picture_data_url(result);
    if (!url) return common::fail("Could not read the original PDF page");
    return std::move(*url);
}

}  // namespace runtime::figures
