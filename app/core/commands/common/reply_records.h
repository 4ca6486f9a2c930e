// The records that the library and study-session commands answer with: the
// shelf, scripts, diagrams, study history, reading progress, page texts and
// voices. They exist only to be written as JSON; nothing reads them back.
//
// Each record is written as one compact object holding exactly its members in
// the order below; an empty optional member is null, never left out; a
// diagram specification comes out with the members of every object inside it
// sorted by name. Pages are 1-based ordinals; timestamps are texts as the
// library stores them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_writer.h"

namespace commands {

// One book of the library shelf.
struct BookSummary {
    std::int64_t id = 0;
    std::string title;
    std::optional<std::string> mode;  // the chosen study style id
    std::string category;
    std::string imported_at;
    // The latest of the recorded last-studied time, the position's save time
    // and the study log's completion times.
    std::optional<std::string> last_studied_at;
    std::optional<std::string> source_sha256;
    std::int64_t page_count = 0;
    // The recap of the latest study log entry, else the stored overview.
    std::optional<std::string> overview;
};

// The cached teaching script of one page; no sentences when none is cached.
struct ScriptPage {
    std::int64_t page = 0;
    std::optional<std::string> mode;
    std::vector<std::string> sentences;
};

// The cached script that covers a page, through `end_page`.
struct PassageScript {
    std::int64_t page = 0;
    std::int64_t end_page = 0;
    std::vector<std::string> sentences;
};

// A diagram kept for a page: "local" (from the page text) or "script".
struct PageDiagram {
    std::int64_t page = 0;
    std::string source;
    std::optional<std::int64_t> sentence_index;  // none for local diagrams
    std::optional<std::string> anchor;
    nlohmann::json spec;
};

// A diagram saved for a learner's question.
struct AnswerDiagram {
    std::int64_t id = 0;
    std::int64_t page = 0;
    std::string question;
    std::string answer;
    std::optional<std::string> anchor;
    nlohmann::json spec;
    std::string created_at;
};

// One finished study stretch of a book.
struct StudyLogEntry {
    std::string category;
    std::int64_t start_page = 0;
    std::int64_t end_page = 0;
    std::string summary;
    std::string completed_at;
};

// The same across all books.
struct RecentStudyEntry {
    std::int64_t book_id = 0;
    std::string title;
    std::string category;
    std::int64_t start_page = 0;
    std::int64_t end_page = 0;
    std::string summary;
    std::string completed_at;
};

// The saved reading position; no sentence text when the current script or
// that sentence is not cached.
struct BookProgress {
    std::int64_t page = 0;
    std::int64_t sentence_index = 0;
    std::optional<std::string> sentence_text;
};

struct SourcePage {
    std::int64_t page = 0;
    std::string text;
};

struct VoiceOption {
    std::string id;     // as `set_voice` and the settings name it
    std::string label;  // as the learner sees it
};

void write_json(common::JsonWriter& writer, const BookSummary& record);
void write_json(common::JsonWriter& writer, const ScriptPage& record);
void write_json(common::JsonWriter& writer, const PassageScript& record);
void write_json(common::JsonWriter& writer, const PageDiagram& record);
void write_json(common::JsonWriter& writer, const AnswerDiagram& record);
void write_json(common::JsonWriter& writer, const StudyLogEntry& record);
void write_json(common::JsonWriter& writer, const RecentStudyEntry& record);
void write_json(common::JsonWriter& writer, const BookProgress& record);
void write_json(common::JsonWriter& writer, const SourcePage& record);
void write_json(common::JsonWriter& writer, const VoiceOption& record);

}  // namespace commands
