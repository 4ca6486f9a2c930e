// The library's rows turned into the reply records of the library commands
// (commands/common/reply_records.h). Each takes its rows by value and gives one
// record per row, in the rows' order.
#pragma once

#include <vector>

#include "commands/common/reply_records.h"
#include "common/outline_section.h"
#include "store/books.h"
#include "store/diagrams.h"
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
// The diagrams of `page_diagrams`: "script" rows only when their mode is
// `script_mode` (both absent counting as equal), rows of other sources
// always; a row whose spec is not JSON or not a valid diagram is left out.
// The spec is the canonical one, with the stored spec's "source" member (of
// any type) copied over.
std::vector<PageDiagram> collect_valid_page_diagrams(std::vector<store::PageDiagramRecord> rows,
                                                     const std::optional<std::string>& script_mode);
// The diagrams of `answer_diagrams`: rows whose spec reads as a valid
// diagram, with the canonical spec.
std::vector<AnswerDiagram> collect_answer_diagrams(std::vector<store::AnswerDiagramRecord> rows);
// The section records of `book_sections` and of a restored snapshot.
std::vector<store::SyncSection> collect_outline_sections(std::vector<common::OutlineSection> sections);

}  // namespace commands
