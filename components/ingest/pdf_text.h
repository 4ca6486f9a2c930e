// Page texts of a PDF. The text extractor is poppler (reading order, one page
// at a time); the second, independent route reads the strings that a page's
// content streams show, through the qpdf object reader, for pages poppler
// cannot give text for.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace ingest {

// The texts of pages 1, 2, 3 ... up to the first page whose extraction
// fails; may be shorter than the document. An encrypted file is opened with
// the empty password. Fails only when the file cannot be opened.
common::Result<std::vector<std::string>> extract_page_texts(const std::filesystem::path& path);

// One text for each page of `pages` (the page list of `document`, read from
// `path`): poppler's text when it is not blank, else the object reader's
// text, else the empty text. Never fails.
std::vector<std::string> extract_each_page_text(const std::filesystem::path& path,
                                                const std::vector<QPDFObjectHandle>& pages);

// The strings shown by the page's content streams, a line for each text
// line; empty when the contents cannot be read.
std::string object_page_text(QPDFObjectHandle page);

}  // namespace ingest
