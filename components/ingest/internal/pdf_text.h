// Page texts of a PDF through the text extractor (poppler, reading order,
// one page at a time), and the import's choice between it and the object
// reader's own text (object_text.h) for pages poppler cannot give.
//
// A poppler document belongs to one thread: the parallel pass opens one for
// each of its workers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// Declared only, so that callers of the path functions need no qpdf headers.
class QPDFObjectHandle;

namespace ingest {

// Called before poppler is first used in the process (the functions here and
// the outline reader do it): poppler's C++ interface frees the library's
// global state whenever its last document closes, under the feet of any
// document of its GLib interface still open on another thread. One document
// kept open for the life of the process prevents that.
void keep_poppler_initialised();

// The texts of pages 1, 2, 3 ... up to the first page whose extraction
// fails; may be shorter than the document. An encrypted file is opened with
// the empty password. Fails only when the file cannot be opened.
common::Result<std::vector<std::string>> extract_page_texts(const std::filesystem::path& path);

// The text of each of the first `count` pages, extracted one by one; none
// for a page that fails (or for all when the file cannot be opened).
std::vector<std::optional<std::string>> extract_each_page_text(const std::filesystem::path& path, size_t count);

// The texts of every page poppler counts, read on up to `workers` threads
// (0: the machine's cores; fewer for short files), each thread with a
// poppler document of its own, in page order. Every text is the one the
// serial pass above gives. None when poppler cannot open the file, counts
// no page or fails on any page: the caller then takes the serial route.
std::optional<std::vector<std::string>> extract_page_texts_in_parallel(const std::filesystem::path& path,
                                                                      std::size_t workers);

// Takes one page's text (0-based index) on the thread that read it.
using PageTextTaker = std::function<void(std::size_t index, std::string text)>;

// The parallel pass above, each text handed to `take` as soon as it is read
// (pages in no set order, each once) rather than kept; `counted` is told the
// page count before any page is read. Answers the page count, or none where
// the pass above gives none; some pages may have been taken by then.
std::optional<std::size_t> read_page_texts_in_parallel(const std::filesystem::path& path, std::size_t workers,
                                                       const std::function<void(std::size_t count)>& counted,
                                                       const PageTextTaker& take);

// One text for each of `pages`, the object reader's page list of the file:
// `in_parallel` when the parallel pass gave it (a text for every page), else
// the extracted texts when there is one for every page, else page by page
// the extracted text when it is not blank, the object reader's text, or the
// empty text.
std::vector<std::string> import_page_texts(const std::filesystem::path& path,
                                           const std::vector<QPDFObjectHandle>& pages,
                                           std::optional<std::vector<std::string>> in_parallel);

}  // namespace ingest
