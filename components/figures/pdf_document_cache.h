// The PDF most recently opened for figures: its bytes and the numbers of its
// pages are kept for the next call, since the pages of one book are asked
// for one after another and walking a large book's page tree for every page
// would dominate the work. Each call gets a document of its own, parsed from
// the kept bytes, and reads only the pages it looks at: qpdf keeps every
// object it has read for as long as a document lives, so one document kept
// across calls would hold the objects of every page the learner has passed.
//
// One process-wide slot holds the path and what is kept; opening another
// path replaces it, and a failed load leaves the slot as it was and usable.
// Documents are used one at a time, each holding the slot's turn from its
// parse until it is destroyed, so a burst of calls holds one parsed book,
// not one a thread.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"

namespace runtime::figures {

// One caller's document: qpdf resolves objects lazily, so even reading it
// changes it, and it is not shared between threads. It holds the turn, so a
// caller must not open a second one while it keeps one.
struct PdfDocument {
    std::unique_lock<common::Mutex> turn;  // destroyed last, once qpdf is done
    std::shared_ptr<const std::string> bytes;  // the whole file; qpdf reads from here
    QPDF qpdf;
    std::vector<QPDFObjectHandle> pages;  // in the document's order; none when the page tree cannot be read
};

// The document of `path` (paths compared component by component), parsed
// from the whole file read into memory, with qpdf's defaults and no
// password. Fails with "opening {path}" and the reason as its cause.
common::Result<std::shared_ptr<PdfDocument>> open_pdf_cached(const std::filesystem::path& path);

}  // namespace runtime::figures
