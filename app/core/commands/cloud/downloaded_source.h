// The end of a signed book download: the downloaded source file is proved to
// be the book's own by its SHA-256, kept in "downloaded_sources" beside the
// library database under "{sha256}.{format}" (the name imports use too),
// the snapshot's page list repaired from the file where it is incomplete,
// and the book written into the library. Blocking; opens a library
// connection of its own and takes no lock of the session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.h"
#include "store/sync_records.h"

namespace commands {

// The book's id in the library, or the learner's error text. A final file
// already in place is kept when it holds these bytes and replaced when it
// does not.
common::Result<std::int64_t> save_downloaded_source(store::SyncBook snapshot, std::string_view bytes,
                                                    const std::filesystem::path& database,
                                                    std::optional<std::uint64_t> expected_page_count);

}  // namespace commands
