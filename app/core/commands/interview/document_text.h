// The loader of a learner's own document, and that document read as plain
// text (in practice the learner's resume): a PDF through the document
// import, a plain-text or Markdown file decoded by text_encoding.h. The
// import, the text extraction and the saving of a downloaded book share the
// loader. Synchronous and possibly slow (a PDF may
// need OCR); callers run it on a blocking task. Takes no lock and needs no
// study session.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "ingest/document.h"

namespace commands {

inline constexpr const char* kUnsupportedFileType = "Unsupported file type. Choose a PDF, TXT, or Markdown (MD) file.";

// The file name's extension with its ASCII letters lower-cased; empty when
// there is none or it is not valid UTF-8.
std::string document_extension(const std::filesystem::path& path);
// "txt", "text", "md" or "markdown" (already lower-cased).
bool is_text_extension(std::string_view extension);
// The file stem, or "Document" when there is none that is valid UTF-8.
std::string document_title(const std::filesystem::path& path);

// Chooses the reader by the extension: pdf (the full pass, recognising the
// pages that need it); a text extension (the file must be a regular file;
// a read failure is "reading file {path}" with the file error as its
// cause); anything else fails with kUnsupportedFileType.
common::Result<ingest::Document> load_document(const std::filesystem::path& path);

// The document's page texts in page order, one blank line between
// neighbours; on failure the error "Could not read document: " followed by
// the load error with its causes.
common::Result<std::string> extract_document_text_blocking(const std::filesystem::path& path);

}  // namespace commands
