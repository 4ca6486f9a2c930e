// Every way `import_document` can fail, in the learner's words: what is wrong
// with the file, the library or the disk, and what to do about it. The
// file's path and the words of the system and of the PDF readers stay below
// the learner's message as its private cause: they reach the error stream,
// never the page (common::Error::with_private_causes).
#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace commands {

inline constexpr std::string_view kImportCancelled = "Import cancelled.";

// The chosen file could not be read (read_regular_file's error).
common::Error file_not_read(const std::filesystem::path& path, const common::Error& error);
// The file was read but became no document: `head` is the start of its
// bytes, which tells a PDF from a file that only has the name of one.
common::Error document_not_loaded(const std::filesystem::path& path, std::string_view head,
                                  const common::Error& error);
// The library's copy of the document could not be written.
common::Error copy_not_kept(const common::Error& error);
// The library could not be read (looking for the book) or written (storing it).
common::Error library_not_read(const common::Error& error);
common::Error book_not_stored(const common::Error& error);
common::Error import_cancelled();

}  // namespace commands
