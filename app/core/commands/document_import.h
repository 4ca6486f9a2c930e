// The blocking work of `import_document`: a chosen PDF, plain-text or
// Markdown file becomes a book in the library. The book is found again by
// the SHA-256 of the file's bytes; otherwise the file is loaded (a PDF with
// the quick pass, without recognition), a private copy named by the hash is
// kept in "downloaded_sources" beside the library database, and the book,
// its source language and its outline-pending flag are stored.
//
// Runs on the blocking pool. It takes the shared library store's lock twice
// (the lookup, then storing the book and its settings) and never holds it
// while a file is read, hashed, loaded or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app_state.h"
#include "common/result.h"

namespace commands {

struct ImportOutcome {
    std::int64_t book_id = 0;
    bool outline_pending = false;                     // the outline still has to be inferred
    // The PDF that background recognition reads: none for a PDF whose
    // pages all have a usable text layer.
    std::optional<std::filesystem::path> ocr_source;
};

// Every error is the command's finished answer text, without causes.
common::Result<ImportOutcome> import_document_blocking(const std::filesystem::path& path,
                                                       const std::filesystem::path& database, SharedLibrary& library);

}  // namespace commands
