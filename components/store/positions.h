// Reading position, progress and study history records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace store {

struct SavedPosition {
    std::int64_t page_ordinal = 0;    // 1-based page number
    std::int64_t sentence_index = 0;  // 0-based sentence of that page's script

    bool operator==(const SavedPosition&) const = default;
};

// The saved position with the script sentence it points at, for the book's
// current study style and output language; no text while that script is
// missing.
struct ReadingProgress {
    std::int64_t page_ordinal = 0;
    std::int64_t sentence_index = 0;
    std::optional<std::string> sentence_text;

    bool operator==(const ReadingProgress&) const = default;
};

// One finished study run; the category is the book's at the time.
struct StudyLogRecord {
    std::string category;
    std::int64_t start_page = 0;
    std::int64_t end_page = 0;
    std::string summary;
    std::string completed_at;

    bool operator==(const StudyLogRecord&) const = default;
};

struct RecentStudyRecord {
    std::int64_t book_id = 0;
    std::string title;  // the book's current title
    std::string category;
    std::int64_t start_page = 0;
    std::int64_t end_page = 0;
    std::string summary;
    std::string completed_at;

    bool operator==(const RecentStudyRecord&) const = default;
};

}  // namespace store
