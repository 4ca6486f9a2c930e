// The library's rows turned into the reply records of the library commands
// (commands/reply_records.h). Each takes its rows by value and gives one
// record per row, in the rows' order.
#pragma once

#include <vector>

#include "commands/reply_records.h"
#include "common/outline_section.h"
#include "store/books.h"
#include "store/pages.h"
#include "store/positions.h"
#include "store/sync_records.h"

namespace commands {

// The shelf: the last activity, else the newest study log completion, as
// `last_studied_at`; the newest study log summary, else the book's overview,
// as `overview`. The source path stays behind.
std::vector<BookSummary> collect_book_summaries(std::vector<store::BookRecord> books);
// The page number and text; the row id stays behind.
std::vector<SourcePage> collect_source_pages(std::vector<store::PageRecord> pages);
std::vector<StudyLogEntry> collect_study_history(std::vector<store::StudyLogRecord> entries);
std::vector<RecentStudyEntry> collect_recent_history(std::vector<store::RecentStudyRecord> entries);
// The section records of `book_sections` and of a restored snapshot.
std::vector<store::SyncSection> collect_outline_sections(std::vector<common::OutlineSection> sections);

}  // namespace commands
