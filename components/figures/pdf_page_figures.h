// The figures of one PDF page, for showing beside it.
//
// The first call for a page takes its figure images out of the PDF (at most
// four; see pdf_images.h), leaving out images that the page before or after
// also shows (logos, page backgrounds), writes them into the book's figures
// folder with the page's figure file "p{page}.json", and from then on that
// file answers. Whenever the page has anything figure-like (an image or a
// caption line in its text) the whole rendered page is offered instead
// (original_page.h), the images being the fallback when rendering fails.
//
// Runs on the caller's thread and may run on several at once; the only
// shared state is the document cache (pdf_document_cache.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "figures/figure.h"

namespace runtime::figures {

// The page's figures with `src` filled: the one whole-page figure, or the
// extracted images (possibly none). Fails when the PDF cannot be opened
// ("opening {path}") or the folder or a file in it cannot be written (the
// file system's error; files written before stay).
common::Result<std::vector<Figure>> pdf_page_figures(const std::filesystem::path& pdf,
                                                     const std::filesystem::path& figures_folder, std::int64_t page,
                                                     std::string_view page_text);

// The figure of the rendered whole page: caption "Original PDF page {page}",
// file "page-full-v1-{page}.png", no size.
Figure whole_page_figure(std::int64_t page, std::string data_url);

}  // namespace runtime::figures
