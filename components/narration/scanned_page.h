// Text for a blank page of a scanned PDF: a page without a text layer but
// with a picture is recognised once before it is given up as unreadable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace runtime::narration {

// The recognised text of page `ordinal` (1-based) of the PDF when the page
// holds a large image and recognition finds text; none otherwise. Every
// failure (opening, the image test, recognition) counts as none.
std::optional<std::string> recognise_scanned_page(const std::filesystem::path& pdf, std::int64_t ordinal);

}  // namespace runtime::narration
