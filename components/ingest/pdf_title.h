// The title a PDF gives itself in its document information, when it reads
// as a book's title rather than a file or tool name.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ingest {

std::optional<std::string> pdf_document_title(const std::filesystem::path& path);

// True for a text that names a book: letters, at most 120 bytes, no file
// name ("notes.pdf", "ch01", "my_notes") and no placeholder such as
// "Untitled" or "Microsoft Word - notes.doc".
bool reads_as_book_title(std::string_view title);

}  // namespace ingest
