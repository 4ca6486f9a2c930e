/*
 * Produces the figures of one page in two stages: a list of images stored on disk, then a choice
 * between that list and a rendering of the whole page. pdf_page_figures tries the stored list
 * first. Without a readable one, extract_and_store picks the images, writes them and then writes
 * the list. Either way the list passes through figure_file_data_url before it can be returned.
 * State between calls lives in the figures folder, so the order of the writes matters.
 */
#include "figures/pdf_page_figures.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "common/text_case.h"
#include "figures/figure_files.h"
#include "figures/image_data.h"
#include "figures/original_page.h"
#include "figures/page_figure_steps.h"
#include "figures/pdf_document_cache.h"
#include "figures/pdf_images.h"

namespace runtime::figures {
namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxFiguresPerPage = 4;

// A ".pdf" path in any ASCII case.
bool has_pdf_extension(const fs::path& pdf) {
    // The text after the last dot decides: "notes.v2.PDF" passes, and a name without a dot fails.
    std::string name = pdf.filename().string();
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    return common::ascii_iequals(std::string_view(name).substr(dot + 1), "pdf");
}

// With the error_code overload, a path that cannot be examined gives false instead of throwing.
bool names_regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// An accepted image with the caption line paired to it, held in memory until its file is written.
struct Taken {
    PageImage image;
    std::optional<std::string> caption;
};

// The figure images of the page; none taken when the page does not exist.
common::Result<std::vector<Taken>> take_page_images(const fs::path& pdf, std::int64_t page,
                                                    const std::vector<std::string>& captions) {
    // `document` must stay in scope for the whole function, because `qpdf` and `pages` are
    // references into it.
    QD_TRY_ASSIGN(auto document, open_pdf_cached(pdf));
    QPDF& qpdf = document->qpdf;
    const std::vector<QPDFObjectHandle>& pages = document->pages;
    std::vector<Taken> taken;
    // Testing for values below 1 first keeps a negative page from turning into a huge unsigned
    // number in the cast.
    if (page < 1 || static_cast<std::uint64_t>(page) > pages.size()) return taken;
    auto at = static_cast<size_t>(page - 1);

    // Object ids on either neighbour. The first and last pages have only one, hence the two bounds
    // checks.
    std::set<QPDFObjGen> shared;
    if (at > 0) {
        for (QPDFObjGen id : page_image_objects(qpdf, pages[at - 1])) shared.insert(id);
    }
    if (at + 1 < pages.size()) {
        for (QPDFObjGen id : page_image_objects(qpdf, pages[at + 1])) shared.insert(id);
    }
    for (QPDFObjGen id : page_image_objects(qpdf, pages[at])) {
        // Skipped before figure_image, so a shared image costs no decoding and uses up neither a
        // place nor a caption.
        if (shared.contains(id)) continue;
        if (taken.size() == kMaxFiguresPerPage) break;
        auto image = figure_image(qpdf, id);
        if (!image) continue;
        std::optional<std::string> caption;
        // Captions go by position among accepted images: if the first image is rejected, the
        // second one gets captions[0]. Images beyond the last caption line have none.
        if (taken.size() < captions.size()) caption = captions[taken.size()];
        taken.push_back(Taken{std::move(*image), std::move(caption)});
    }
    return taken;
}

// Writes the page's list last. A failed image write returns before that, so the failed call leaves
// no new list naming a missing file.
common::Result<std::vector<Figure>> extract_and_store(const fs::path& pdf, const fs::path& folder, std::int64_t page,
                                                      std::string_view page_text) {
    std::vector<Figure> figures;
    if (has_pdf_extension(pdf) && names_regular_file(pdf)) {
        QD_TRY_ASSIGN(std::vector<Taken> taken, take_page_images(pdf, page, figure_caption_lines(page_text)));
        if (!taken.empty()) QD_TRY(create_figures_folder(folder));
        for (Taken& one : taken) {
            Figure figure;
            figure.page = page;
            // The size before push_back gives indexes from 0 without gaps, and the file name is
            // built from the same index.
            figure.index = figures.size();
            figure.width = one.image.width;
            figure.height = one.image.height;
            figure.file = page_image_file_name(page, figure.index, one.image.extension);
            figure.caption = std::move(one.caption);
            QD_TRY(write_figures_file(folder, figure.file, one.image.bytes));
            figures.push_back(std::move(figure));
        }
    }
    // Needed here too: with no images taken, the folder has not been created yet, and even an
    // empty list is written.
    QD_TRY(create_figures_folder(folder));
    QD_TRY(write_figures_file(folder, page_figure_file_name(page), write_json(figures)));
    return figures;
}

}  // namespace

Figure whole_page_figure(std::int64_t page, std::string data_url) {
    Figure figure;
    figure.page = page;
    figure.src = std::move(data_url);
    figure.file = whole_page_file_name(page);
    figure.caption = fmt::format("Original PDF page {}", page);
    return figure;
}

common::Result<std::vector<Figure>> pdf_page_figures(const fs::path& pdf, const fs::path& figures_folder,
                                                     std::int64_t page, std::string_view page_text) {
    // A figure file that reads as a list means the page was done before, even
    // when the list is empty; anything else is rebuilt.
    std::optional<std::vector<Figure>> stored;
    if (auto text = read_figures_file(figures_folder / page_figure_file_name(page))) {
        if (auto list = read_figures(*text)) stored = std::move(*list);
    }
    bool renderable = true;
    std::vector<Figure> figures;
    if (stored) {
        figures = figure_file_data_url(std::move(*stored), figures_folder);
    } else {
        QD_TRY_ASSIGN(std::vector<Figure> written, extract_and_store(pdf, figures_folder, page, page_text));
        figures = figure_file_data_url(std::move(written), figures_folder);
        renderable = has_pdf_extension(pdf);
    }

    // A caption line alone is enough to try the rendering, as a figure drawn with lines and text
    // yields no image object. With neither images nor captions, the empty list is returned.
    if (!renderable || (figures.empty() && figure_caption_lines(page_text).empty())) return figures;
    auto whole = render_original_page(pdf, figures_folder, page);
    if (!whole) return figures;
    return std::vector<Figure>{whole_page_figure(page, std::move(*whole))};
}

}  // namespace runtime::figures
