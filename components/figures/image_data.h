// Figure images inlined as data URLs, so the front end shows a figure
// without reaching into the library folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figures/figure.h"

namespace runtime::figures {

// "data:{media type};base64,{bytes}" for a file whose name ends in .png,
// .jpg, .jpeg, .gif or .webp (exactly, lower case), the bytes in standard
// base64 with padding. None when the file cannot be read or the extension is
// another. An empty file gives the URL with an empty payload.
std::optional<std::string> image_data_url(const std::filesystem::path& path);

// Standard base64 (RFC 4648 alphabet) with padding, no line breaks.
std::string base64_encode(std::string_view bytes);

// True for a name that stays inside its folder: not empty, no "/" or NUL,
// not "." or "..". A sidecar is a file like any other, so its `file` is not
// trusted to be one of the names this program wrote.
bool is_bare_file_name(std::string_view name);

// Loads stored figures for delivery: fills each figure's `src` from its image
// in `folder` and removes the figures whose image cannot be had (not a bare
// file name, unreadable, an unknown extension). The others keep their order
// and their indexes.
std::vector<Figure> figure_file_data_url(std::vector<Figure> figures, const std::filesystem::path& folder);

}  // namespace runtime::figures
