// `refresh_source_outline`: brings one book's stored outline up to the
// current outline rules, once per book. The PDF's own outline (bookmarks, or
// a printed table of contents) wins when it names real lessons; stored
// sections that name real lessons stay; otherwise lessons come from numbered
// headings in the page texts; only a PDF without any stored sections is
// handed to the tutor model. A settled book is marked
// "source_outline_v6_{book}" = "1" and answers true at once ever after.
#pragma once

#include <cstdint>
#include <filesystem>

#include "common/result.h"
#include "shell/shell.h"

namespace runtime::narration {
class Narration;
}

namespace commands {

// The command's blocking task, on a library connection of its own: true when
// the book's outline is settled, false when nothing was saved and the book
// stays unsettled. Store failures are answered with their own message.
common::Result<bool> refresh_source_outline_blocking(shell::App* app, const std::filesystem::path& database,
                                                     runtime::narration::Narration& narration, std::int64_t book_id);

}  // namespace commands
