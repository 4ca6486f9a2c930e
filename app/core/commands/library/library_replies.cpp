/*
 * Converts rows read from the store into the records sent back as command replies. The functions
 * own their rows, so strings are moved across, not copied, and a row is spent once its record is
 * built. The plain collectors map row to record one to one and reserve the output up front. The
 * two diagram collectors also parse each stored spec and drop rows that fail, so their output may
 * be shorter than their input.
 */
#include "commands/library/library_replies.h"

#include <cstdint>

#include "diagram/parse.h"
#include "diagram/validate.h"

namespace commands {

std::vector<BookSummary> collect_book_summaries(std::vector<store::BookRecord> books) {
    std::vector<BookSummary> out;
    out.reserve(books.size());
    for (auto& book : books) {
        // Just the chosen field is moved from. With no last activity, the completion time is
        // passed on as it is, so a book with neither reaches the reply without a study time.
        auto last_studied_at = book.last_activity ? std::move(book.last_activity) : std::move(book.last_completed_at);
        auto overview = book.last_summary ? std::move(book.last_summary) : std::move(book.overview);
        out.push_back(BookSummary{book.id, std::move(book.title), std::move(book.mode), std::move(book.category),
                                  std::move(book.imported_at), std::move(last_studied_at),
                                  std::move(book.source_sha256), book.page_count, std::move(overview)});
    }
    return out;
}

std::vector<SourcePage> collect_source_pages(std::vector<store::PageRecord> pages) {
    std::vector<SourcePage> out;
    out.reserve(pages.size());
    for (auto& page : pages) out.push_back(SourcePage{page.ordinal, std::move(page.text)});
    return out;
}

std::vector<StudyLogEntry> collect_study_history(std::vector<store::StudyLogRecord> entries) {
    std::vector<StudyLogEntry> out;
    out.reserve(entries.size());
    for (auto& e : entries)
        out.push_back(StudyLogEntry{std::move(e.category), e.start_page, e.end_page, std::move(e.summary),
                                    std::move(e.completed_at)});
    return out;
}

std::vector<RecentStudyEntry> collect_recent_history(std::vector<store::RecentStudyRecord> entries) {
    std::vector<RecentStudyEntry> out;
    out.reserve(entries.size());
    for (auto& e : entries)
        out.push_back(RecentStudyEntry{e.book_id, std::move(e.title), std::move(e.category), e.start_page, e.end_page,
                                       std::move(e.summary), std::move(e.completed_at)});
    return out;
}

std::vector<store::SyncSection> collect_outline_sections(std::vector<common::OutlineSection> sections) {
    std::vector<store::SyncSection> out;
    out.reserve(sections.size());
    // Brace initialization rejects narrowing conversions, so the page numbers are cast to the
    // signed 64-bit type explicitly.
    for (auto& s : sections)
        out.push_back(store::SyncSection{std::move(s.kind), std::move(s.title), static_cast<std::int64_t>(s.start_page),
                                         static_cast<std::int64_t>(s.end_page)});
    return out;
}

std::vector<PageDiagram> collect_valid_page_diagrams(std::vector<store::PageDiagramRecord> rows,
                                                     const std::optional<std::string>& script_mode) {
    std::vector<PageDiagram> out;
    for (auto& row : rows) {
        // Runs before the spec is parsed, so rows for another script mode cost no JSON work. Rows
        // of other sources never reach the mode comparison.
        if (row.source == "script" && row.mode != script_mode) continue;
        std::optional<nlohmann::json> stored = runtime::diagram::read_json(row.spec);
        // An unreadable spec costs this one row; the remaining diagrams are still returned.
        if (!stored) continue;
        // Carries the stored "source" over, which the front end reads to tell local diagrams from the tutor's.
        std::vector<nlohmann::json> canonical = runtime::diagram::validate_derived_diagrams({std::move(*stored)});
        // The validator was given a list of one, so an empty result means this row's diagram was
        // rejected. The check must stay ahead of front(), which needs at least one element.
        if (canonical.empty()) continue;
        out.push_back(PageDiagram{row.page, std::move(row.source), row.sentence_index, std::move(row.anchor),
                                  std::move(canonical.front())});
    }
    return out;
}

std::vector<AnswerDiagram> collect_answer_diagrams(std::vector<store::AnswerDiagramRecord> rows) {
    std::vector<AnswerDiagram> out;
    for (auto& row : rows) {
        // Here a single call both reads and checks the spec, so there is no separate validation
        // step as there is for page diagrams.
        std::optional<nlohmann::json> spec = runtime::diagram::parse(row.spec);
        if (!spec) continue;
        out.push_back(AnswerDiagram{row.id, row.page, std::move(row.question), std::move(row.answer),
                                    std::move(row.anchor), std::move(*spec), std::move(row.created_at)});
    }
    return out;
}

}  // namespace commands
