// Access to a PDF's objects through qpdf: opening a file or its bytes, the
// page list, the page resources (a page's own and those inherited from its
// page-tree ancestors) that the page classifiers walk, and how much content
// a page gives a text extractor to work through. A parsed document belongs
// to one thread.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace ingest {

// Opens and parses the file; an encrypted file is opened with the empty
// password. qpdf's own repair of damaged files applies, its warnings are
// not printed.
common::Result<std::unique_ptr<QPDF>> open_pdf_objects(const std::filesystem::path& path);
// The same for a file's bytes, which must outlive the document. A file
// locked with a password fails with kLockedPdfObjects as its message.
common::Result<std::unique_ptr<QPDF>> pdf_bytes_objects(std::string_view bytes);
inline constexpr std::string_view kLockedPdfObjects = "The PDF is locked with a password";

// The pages in page order, or an error when the document has no page tree.
// A node of the tree met again (a loop) is passed over, a page named again is
// listed again, and the list ends at as many pages as the file has objects.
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

// The bytes of content a text extractor works through for this page: its
// content streams and the form XObjects its resources hold (each once),
// decoded. Counting stops past `limit`, so the answer is at most limit + 1;
// unreadable streams count for what could be read. Never throws.
std::size_t page_content_bytes(QPDFObjectHandle page, std::size_t limit);

// Whether some stream of the file other than an image holds, or decodes to,
// more than `limit` bytes; found from the cross-reference table without
// walking the pages, so it costs little more than decoding the few large
// streams a book has. Without such a stream a page can pass that bound only
// by drawing several streams, each within it.
bool has_stream_over(QPDF& document, std::size_t limit);

}  // namespace ingest
