// The cloud snapshot of one book: everything the library keeps about it
// except the source file, the narration audio, the teaching notes and the
// diagrams; and the entry that names one narration sentence's audio for the
// cloud copy. A book is known across devices only by its source fingerprint
// and a page only by its 1-based page number; row ids never appear here.
// Members are declared in the order their JSON form writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace store {

struct SyncPage {
    std::int64_t ordinal = 0;  // 1-based page number
    std::string text;

    bool operator==(const SyncPage&) const = default;
};

struct SyncSection {
    std::string kind;  // "lesson" sections decide whether a merge replaces the local ones
    std::string title;
    std::int64_t start_page = 0;  // page numbers, inclusive
    std::int64_t end_page = 0;

    bool operator==(const SyncSection&) const = default;
};

// One cached page script; also the resume script of a reading position.
struct SyncScript {
    std::optional<std::string> language_preference;  // the book's output-language preference
    std::uint32_t teaching_revision = 0;
    std::optional<std::int64_t> source_end;  // last source page the script covers
    std::int64_t page_ordinal = 0;
    std::string mode;  // cache-mode key
    std::string text;
    std::vector<std::string> sentences;
    std::string updated_at;  // as stored; "1970-01-01 00:00:00" when the row has none

    bool operator==(const SyncScript&) const = default;
};

struct SyncPosition {
    std::int64_t page = 0;  // page number
    std::int64_t sentence_index = 0;
    std::string updated_at;  // as stored

    bool operator==(const SyncPosition&) const = default;
};

struct SyncStudyLog {
    // Lower-case hex SHA-256 of the five other members as text, joined by
    // U+001F: category, start_page, end_page, summary, completed_at.
    std::string id;
    std::string category;
    std::int64_t start_page = 0;
    std::int64_t end_page = 0;
    std::string summary;
    std::string completed_at;  // UTC, "%Y-%m-%dT%H:%M:%SZ"

    bool operator==(const SyncStudyLog&) const = default;
};

struct SyncBook {
    std::string source_sha256;  // 64 lower-case hex digits
    std::string title;
    std::string category;
    std::string format;  // "pdf" or "txt"
    std::optional<std::string> mode;  // study style id
    std::optional<std::string> output_language;
    std::optional<std::string> source_language;
    std::optional<std::string> overview;
    bool overview_cached = false;  // the overview is the finished whole-book overview
    std::vector<SyncPage> pages;   // every page, by page number
    std::vector<SyncSection> sections;
    std::vector<SyncScript> scripts;  // by page number, then mode
    std::optional<SyncPosition> position;
    std::vector<std::int64_t> narrated_pages;  // ascending
    std::vector<SyncStudyLog> history;          // in the order the entries were logged

    bool operator==(const SyncBook&) const = default;
};

// One cached narration sentence, named for the cloud copy of the audio.
struct CloudAudioEntry {
    std::int64_t page = 0;  // page number
    std::string mode;       // cache-mode key
    std::int64_t sentence_index = 0;
    std::string voice;
    std::string sentence_hash;  // lower-case hex SHA-256 of the sentence's UTF-8 bytes
    std::string audio_hash;     // lower-case hex SHA-256 of the WAV file

    bool operator==(const CloudAudioEntry&) const = default;
};

}  // namespace store
