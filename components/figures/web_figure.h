// A picture from the public image archives for a search query (a diagram of
// type "figure", or the learner's own phrase), kept in the web-figure folder
// for every book and account. Each query, up to letter case and white space,
// goes to the network once: the answer is stored as "{base name}.json",
// either the figure (its picture beside it) or null when nothing usable was
// found, and later calls read that file. An answer is stored only when every
// archive asked has answered; a failed call stores nothing and the next one
// searches again.
//
// Blocks the calling thread for at most three searches and one download,
// each within 20 seconds. Calls may run on several threads at once; two
// searches of one query write the same files and the last rename wins.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "figures/figure.h"
#include "figures/figure_services.h"

namespace runtime::figures {

// A query longer than this many bytes (trimmed) is not searched.
inline constexpr std::size_t kMaxWebFigureQueryBytes = 80;

// The figure with `src` filled, or none: for a blank or over-long query
// (nothing created), for a query whose stored answer is null or unreadable,
// and when the archives have no usable picture. Fails with the file
// system's error when the folder or a file cannot be written, with "HTTP
// {status}" or the client's error when the chosen picture cannot be
// downloaded, and with "figure search is offline" (the image search's
// failure as its cause) when neither archive answers.
common::Result<std::optional<Figure>> web_figure(const std::filesystem::path& folder, std::string_view query,
                                                 const WebFigureServices& services);
// The same with the configured services (`web_figure_services`).
common::Result<std::optional<Figure>> web_figure(const std::filesystem::path& folder, std::string_view query);

// The file extension of a picture recognised by its first bytes: "png",
// "jpg", "webp" or "gif"; none for anything else (SVG text, an HTML page).
std::optional<std::string_view> picture_extension(std::string_view bytes);

}  // namespace runtime::figures
