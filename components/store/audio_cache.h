// One indexed sentence audio file of a book, for cloud audio sync.
#pragma once

#include <cstdint>
#include <string>

namespace store {

struct CachedAudioRow {
    std::int64_t page = 0;  // 1-based page number, not the page row id
    std::string mode;       // the stored cache-mode key
    std::int64_t sentence_index = 0;
    std::string voice;
    std::string path;  // as stored
    std::string text;  // the script sentence of the same page, mode and index

    bool operator==(const CachedAudioRow&) const = default;
};

}  // namespace store
