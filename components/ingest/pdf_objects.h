// Access to a PDF's objects through qpdf: opening a file, and the page
// resources (a page's own and those inherited from its page-tree ancestors)
// that the page classifiers walk. A parsed document belongs to one thread.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "common/result.h"

namespace ingest {

// Opens and parses the file; an encrypted file is opened with the empty
// password. qpdf's own repair of damaged files applies, its warnings are
// not printed.
common::Result<std::unique_ptr<QPDF>> open_pdf_objects(const std::filesystem::path& path);

// The pages in page order, or an error when the page tree cannot be read.
common::Result<std::vector<QPDFObjectHandle>> pdf_page_list(QPDF& document);

// A dictionary, or a stream's dictionary; none for anything else. Indirect
// references are followed.
std::optional<QPDFObjectHandle> dictionary_of(QPDFObjectHandle object);

struct PageResources {
    std::optional<QPDFObjectHandle> own;     // the page's own /Resources
    std::vector<QPDFObjectHandle> inherited;  // /Resources of its ancestors, nearest first
};

// Throws qpdf's exceptions for objects that cannot be read.
PageResources page_resources(QPDFObjectHandle page);

}  // namespace ingest
