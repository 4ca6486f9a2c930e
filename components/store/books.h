// The book record the library shelves show: the book row with its latest
// activity, page count and last study summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace store {

struct BookRecord {
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> mode;  // study style id
    std::optional<std::string> overview;
    std::string source_path;
    std::string category;
    std::string imported_at;  // CURRENT_TIMESTAMP form
    // The latest of last_studied_at, the position's updated_at and every
    // study log completed_at, as stored (the forms differ in length).
    std::optional<std::string> last_activity;
    std::int64_t page_count = 0;
    std::optional<std::string> last_summary;
    std::optional<std::string> last_completed_at;
    std::optional<std::string> source_sha256;

    bool operator==(const BookRecord&) const = default;
};

}  // namespace store
