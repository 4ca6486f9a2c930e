// Where figures are kept: the two figures folders, the names of the files in
// them, and writing those files. A book's folder holds the figure file of
// each page it looked at ("p{page}.json", a JSON list of figures), the
// images taken out of its pages and the rendered whole pages; the web folder
// holds what the image-archive search found, for every book and account.
//
// Files are written whole through a temporary file and a rename, so a crash
// never leaves a torn image or figure file under its final name. No lock
// guards a folder: two writers of one file write the same bytes, and the
// last rename wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace runtime::figures {

// <library folder>/figures/<book id>
std::filesystem::path book_figures_folder(const std::filesystem::path& library_folder, std::int64_t book_id);
// <application data folder>/figures/web
std::filesystem::path web_figures_folder(const std::filesystem::path& app_data_folder);

// "p{page}.json"
std::string page_figure_file_name(std::int64_t page);
// "p{page}_{index}.{extension}", the extension "jpg" or "png"
std::string page_image_file_name(std::int64_t page, std::uint64_t index, std::string_view extension);
// "page-full-v1-{page}.png"
std::string whole_page_file_name(std::int64_t page);

// Creates the folder with any missing parents; an existing one is fine.
common::Status create_figures_folder(const std::filesystem::path& folder);

// The whole file; none when it cannot be opened or read.
std::optional<std::string> read_figures_file(const std::filesystem::path& path);

// Writes `bytes` as `folder`/`name`, replacing any file of that name only
// once the new one is complete. The folder must exist.
common::Status write_figures_file(const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

}  // namespace runtime::figures
