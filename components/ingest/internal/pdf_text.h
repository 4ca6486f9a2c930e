// Page texts of a PDF through the text extractor (poppler, reading order,
// one page at a time), and the import's choice between it and the object
// reader's own text (object_text.h) for pages poppler cannot give.
//
// The forms that take a file's bytes read those bytes in place; the bytes
// must outlive the call. A poppler document belongs to one thread: the
// parallel pass opens one for each of its workers.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// What a pass over page texts may read, asked before each page on the
// thread reading it: whether page `index` (0-based) may be read at all, and
// whether reading stops here (cancelled or out of time). Empty functions
// allow every page and never stop. A page not read gives no text.
struct PageReadGate {
    std::function<bool(std::size_t index)> allowed;
    std::function<bool()> stop;

    bool may_read(std::size_t index) const { return (!stop || !stop()) && (!allowed || allowed(index)); }
    bool stopped() const { return stop && stop(); }
};

// The texts of pages 1, 2, 3 ... up to the first page whose extraction
// fails; may be shorter than the document. An encrypted file is opened with
// the empty password. Fails only when the file cannot be opened.
common::Result<std::vector<std::string>> extract_page_texts(const std::filesystem::path& path);
// The same over a file's bytes, with the gate: a page it does not allow
// has no text, and the texts end where it stops.
common::Result<std::vector<std::optional<std::string>>> read_page_texts_serially(std::string_view bytes,
                                                                                const PageReadGate& gate);

// The texts of every page poppler counts, read on up to `workers` threads
// (0: the machine's cores; fewer for short files), each thread with a
// poppler document of its own, in page order. Every text is the one the
// serial pass above gives. None when poppler cannot open the file, counts
// no page or fails on any page: the caller then takes the serial route.
std::optional<std::vector<std::string>> extract_page_texts_in_parallel(const std::filesystem::path& path,
                                                                      std::size_t workers);

// Takes one page's text (0-based index) on the thread that read it.
using PageTextTaker = std::function<void(std::size_t index, std::string text)>;

// The parallel pass above over a file's bytes, each text handed to `take` as
// soon as it is read (pages in no set order, each once) rather than kept;
// `counted` is told the page count before any page is read. Pages the gate
// does not let it read are not taken. When `expected` is given and poppler
// counts another number of pages, no page is read. Answers the page count,
// or none where the pass above gives none or the count is not the one
// expected; some pages may have been taken by then.
std::optional<std::size_t> read_page_texts_in_parallel(std::string_view bytes, std::size_t workers,
                                                       const std::function<void(std::size_t count)>& counted,
                                                       const PageTextTaker& take, const PageReadGate& gate = {},
                                                       std::optional<std::size_t> expected = std::nullopt);

// One text for each of `pages`, the object reader's page list of the file:
// the extracted texts when there is one for every page, else page by page
// the extracted text when it is not blank, the object reader's text, or the
// empty text. poppler is asked no further once it fails on a page (a file
// whose page tree it cannot read would otherwise be parsed again for every
// page). None for a page the gate does not let it read.
std::vector<std::optional<std::string>> import_page_texts(std::string_view bytes,
                                                          const std::vector<QPDFObjectHandle>& pages,
                                                          const PageReadGate& gate = {});

}  // namespace ingest
