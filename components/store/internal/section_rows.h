// Writing a book's section rows, shared by the import and the outline writers.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <vector>

#include "common/outline_section.h"
#include "common/result.h"

namespace store::detail {

// Inserts the sections with ordinals 0, 1, ... in list order.
common::Status insert_sections(sqlite3* db, std::int64_t book_id, const std::vector<common::OutlineSection>& sections);

}  // namespace store::detail
