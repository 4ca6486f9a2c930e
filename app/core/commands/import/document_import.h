// The blocking work of `import_document`: a chosen PDF, plain-text or
// Markdown file becomes a book in the library. The file is read once: the
// bytes read are the ones hashed, loaded and copied, so a file that changes
// or goes while it is imported still imports whole. The book is found again
// by the SHA-256 of those bytes; otherwise they are loaded (a PDF with the
// quick pass, without recognition), a private copy named by the hash is kept
// in "downloaded_sources" beside the library database, and the book, its
// source language and its outline-pending flag are stored. Every failure is
// told in the learner's words (import_failure.h).
//
// Runs on the blocking pool. It takes the shared library store's lock twice
// (the lookup, then storing the book and its settings) and never holds it
// while a file is read, hashed, loaded or written. The limits' stop flag
// ends the import at any point before the book is stored, with
// kImportCancelled; the copy it made goes again and the library is left as
// it was. Memory the import freed is handed back to the system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app_state.h"
#include "common/result.h"
#include "ingest/document.h"

namespace commands {

struct ImportOutcome {
    std::int64_t book_id = 0;
    bool outline_pending = false;                     // the outline still has to be inferred
    // The PDF that background recognition reads: none for a PDF whose
    // pages all have a usable text layer.
    std::optional<std::filesystem::path> ocr_source;
};

// Every error is the command's finished answer: the learner's message, with
// the path and the system's or a reader's words as its private causes.
common::Result<ImportOutcome> import_document_blocking(const std::filesystem::path& path,
                                                       const std::filesystem::path& database, SharedLibrary& library,
                                                       const ingest::PdfImportLimits& limits = {});

}  // namespace commands
