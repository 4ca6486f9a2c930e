// The outline steps that follow an import. A book whose document gave only
// guessed sections is marked "ai_outline_pending_v1_{book}" = "1" and its
// outline is inferred in the background by the tutor model (through the
// narration pipeline); while background recognition brings in page texts,
// the sections are detected again from them; and a recognition run that
// changed pages ends with one more inference. Each step that saves a new
// outline sends "outline:ready" with the book id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "common/result.h"
#include "shell/shell.h"

namespace runtime::narration {
class Narration;
}
namespace store {
class Store;
}

namespace commands {

// Started by `import_document` for a pending book, on a connection of its
// own; a failure prints "Could not infer document outline: {}" with the
// error and its causes, and leaves the book pending.
void import_outline_task(shell::App* app, const std::filesystem::path& database,
                         std::shared_ptr<runtime::narration::Narration> narration, std::int64_t book_id);

// Detects sections from the stored page texts (corrupted texts count as
// empty) and saves them when at least two have useful titles and the book
// has no real section titles yet, or fewer sections than were detected.
common::Status redetect_outline_from_pages(store::Store& store, shell::App* app, std::int64_t book_id);

// A failure prints "Could not infer document outline after OCR: {}" with
// the error and its causes.
void infer_outline_after_recognition(runtime::narration::Narration& narration, store::Store& store, shell::App* app,
                                     std::int64_t book_id);

}  // namespace commands
