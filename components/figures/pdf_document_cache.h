// The parsed PDF most recently opened for figures, kept for the next call:
// the pages of one book are asked for one after another, and parsing a
// large book for every page would dominate the work.
//
// One process-wide slot behind a mutex holds the path and the document.
// Opening another path replaces it, and so does a document that has served
// kLookupsPerParse calls: qpdf keeps every object it has read for as long as
// the document lives, so a book read page after page would otherwise hold
// the objects of every page visited. Callers still holding the previous
// document keep it alive. The lock is held while a file loads, so a second
// caller for the same path waits and then shares the result; a failed load
// leaves the slot as it was and usable.
#pragma once

#include <qpdf/QPDF.hh>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.h"

namespace runtime::figures {

// qpdf resolves objects lazily, so even reading a document changes it: a
// caller holds `mutex` for as long as it touches `qpdf` or any of its
// object handles.
struct PdfDocument {
    std::string bytes;  // the whole file; qpdf reads from here
    QPDF qpdf;
    std::mutex mutex;
};

// The document of `path` (paths compared component by component), parsed
// from the whole file read into memory, with qpdf's defaults and no
// password. Fails with "opening {path}" and the reason as its cause.
common::Result<std::shared_ptr<PdfDocument>> open_pdf_cached(const std::filesystem::path& path);

// Parsing a large book again costs a few tens of milliseconds, once in this
// many pages.
inline constexpr int kLookupsPerParse = 100;

}  // namespace runtime::figures
