// Page texts of a PDF through the text extractor (poppler, reading order,
// one page at a time), and the import's choice between it and the object
// reader's own text (object_text.h) for pages poppler cannot give.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace ingest {

// The texts of pages 1, 2, 3 ... up to the first page whose extraction
// fails; may be shorter than the document. An encrypted file is opened with
// the empty password. Fails only when the file cannot be opened.
common::Result<std::vector<std::string>> extract_page_texts(const std::filesystem::path& path);

// The text of each of the first `count` pages, extracted one by one; none
// for a page that fails (or for all when the file cannot be opened).
std::vector<std::optional<std::string>> extract_each_page_text(const std::filesystem::path& path, size_t count);

// One text for each page of the object reader's page list: the extracted
// texts when there is one for every page, else page by page the extracted
// text when it is not blank, the object reader's text, or the empty text.
// Fails with the object reader's reason when it cannot open the file or
// finds no pages.
common::Result<std::vector<std::string>> import_page_texts(const std::filesystem::path& path);

}  // namespace ingest
