// A chosen document (in practice the learner's resume) read as plain text:
// a PDF through the document import, a plain-text or Markdown file decoded
// as UTF-8, or as UTF-16 after a byte-order mark. Synchronous and possibly
// slow (a PDF may need OCR); callers run it on a blocking task. Takes no
// lock and needs no study session.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "ingest/document.h"

namespace commands {

// The file's text: valid UTF-8 as it is; otherwise UTF-16 little- or
// big-endian after an FF FE or FE FF mark (the mark dropped); otherwise, or
// when the UTF-16 does not decode, UTF-8 with invalid sequences replaced.
std::string decode_text_file(std::string_view bytes);

// Chooses the reader by the extension in any ASCII letter case: pdf; md,
// txt, text, markdown; anything else fails with "Unsupported file type.
// Choose a PDF, TXT, or Markdown (MD) file.". The title is the file stem
// ("Document" when there is none that is valid UTF-8).
common::Result<ingest::Document> load_document_for_text(const std::filesystem::path& path);

// The document's page texts in page order, one blank line between
// neighbours; on failure the error "Could not read document: " followed by
// the load error with its causes.
common::Result<std::string> extract_document_text_blocking(const std::filesystem::path& path);

}  // namespace commands
