// Files that a killed or failed job leaves in "downloaded_sources": the
// temporary file of a copy being written (".{hash}.{pid}.{nanoseconds}.tmp")
// and a copy that no book uses, as an import that could not store its book
// leaves it. They are removed when the study session starts.
//
// Only names of these two forms are touched, at most kMaxLeftoverEntries
// entries are looked at, and nothing a running job may own goes: a
// temporary file of this process or of another running process (unless it
// is a day old), or a copy whose document a job of this process is saving.
#pragma once

#include <cstddef>
#include <filesystem>

#include "store/store.h"

namespace commands {

inline constexpr std::size_t kMaxLeftoverEntries = 10000;

// Returns how many files went. `library` lists the books whose copies stay;
// when it cannot be read no copy is removed.
std::size_t remove_library_leftovers(const std::filesystem::path& library_folder, store::Store& library);

}  // namespace commands
