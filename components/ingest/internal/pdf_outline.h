// Sections from a PDF's own outline (its bookmarks and their target pages).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/outline_section.h"

namespace ingest {

// None when the file cannot be read or parsed, has no outline, or its
// outline has no usable entry (or far too many). Entries beyond
// `page_count` are dropped. Top-level bookmarks are chapters (parts when
// titled "Part ..." or "Unit ..."), the ones nested right under them
// lessons, with their titles and pages as the outline gives them; deeper
// bookmarks give no section.
std::optional<std::vector<common::OutlineSection>> pdf_outline_sections(const std::filesystem::path& path,
                                                                        std::size_t page_count);
// The same over a file's bytes, read in place.
std::optional<std::vector<common::OutlineSection>> pdf_bytes_outline_sections(std::string_view bytes,
                                                                              std::size_t page_count);

}  // namespace ingest
