// The PDF object reader's own text of a page: the strings its content
// streams show, read through qpdf, without font encodings beyond
// PDFDocEncoding and UTF-16. The second route when poppler gives no text.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <string>

namespace ingest {

// A line for each text line; empty when the contents cannot be read.
std::string object_page_text(QPDFObjectHandle page);

}  // namespace ingest
