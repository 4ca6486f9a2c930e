// The title a PDF gives itself: the title of its document information when
// that reads as a book's title rather than a file or tool name, else the
// heading its title page sets in its largest type.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ingest {

// None when the file cannot be opened or names no title either way. The
// title page is the first of the first three pages that has words; its
// heading is the first run of lines in the page's largest type, when that
// type is clearly larger than the page's running text (a title over an
// author's name, not the first line of a page of prose).
std::optional<std::string> pdf_document_title(const std::filesystem::path& path);
// The same over a file's bytes, read in place; a page (0-based) for which
// `may_read` answers false is not looked at.
std::optional<std::string> pdf_bytes_title(std::string_view bytes,
                                           const std::function<bool(std::size_t)>& may_read = {});

// True for a text that names a book: letters, at most 120 bytes, no file
// name ("notes.pdf", "ch01", "my_notes") and no placeholder such as
// "Untitled" or "Microsoft Word - notes.doc".
bool reads_as_book_title(std::string_view title);

}  // namespace ingest
