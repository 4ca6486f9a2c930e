// What a spoken question is answered from: the pages that share its words,
// the passages of connected books, the sentence being read and the narration
// heard before it, the current chapter's pages, the page whose teaching
// material applies, and what the wording itself asks for (more depth, a
// quotation, spelled-out words, a diagram). The store-taking steps read on
// the caller's connection, which the caller keeps locked; the rest are pure.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "answer/prompts/answer_prompt.h"
#include "common/outline_section.h"
#include "common/result.h"
#include "runtime/controller/page_texts.h"
#include "runtime/controller/related_pages.h"
#include "session/types.h"
#include "store/pages.h"

namespace store {
class Store;
}

namespace runtime::controller {

struct RecentSentence;

inline constexpr std::size_t kRelatedPassages = 6;
inline constexpr std::size_t kPagesPerBook = 2;
inline constexpr std::size_t kChapterChunkChars = 10000;
inline constexpr std::size_t kChapterPieceChars = 8000;
inline constexpr std::size_t kTeachingSourcePages = 10;

// Indexes into `pages`, most relevant first: by how many question keywords,
// then hint keywords, the page holds, then by position; at most
// min(limit, 6), none when neither text has a keyword.
std::vector<std::size_t> related_document_pages(std::span<const store::PageRecord> pages, std::string_view question,
                                                const std::optional<std::string>& hint,
                                                const ExcludedPages& excluded, std::size_t limit);

// What the wording of a question asks for.
struct QuestionFlags {
    bool quote = false;
    bool depth = false;
    bool prior_knowledge = false;
    // The lowered question holds "i know" itself, not only "i already know".
    bool says_i_know = false;
    bool accepted_offer = false;
    bool diagram = false;

    // 180 for depth, else 120 for a quotation, else 80.
    std::uint64_t word_budget() const;
};
QuestionFlags question_flags(std::string_view question);

// Words spelled out letter by letter: runs of 3 to 24 single-letter tokens,
// lower-cased; a run of 3 counts only in capitals or when the question
// says "spell".
std::vector<std::string> spelled_letters(std::string_view question);

// A word of the question is "draw", "diagram", "picture", ...
bool is_diagram_request(std::string_view question);

// The built-in reference diagram the question names ("heart",
// "plant_cell", "animal_cell", "neuron", "nephron", "eye", "flower").
std::optional<std::string> builtin_diagram_name(std::string_view question);

// The chapter pages cut into "[PDF page n] ..." blocks of at most 8000
// characters of text, packed into chunks of at most 10000 characters.
std::vector<std::string> chapter_chunks(std::span<const PageText> chapter_pages);

// The answer's time-out: `unit` for each chunk and one more.
std::chrono::milliseconds answer_timeout_for(std::size_t chunks, std::chrono::milliseconds unit);

// The recent sentence that matches the position, newest first.
std::optional<std::size_t> matching_recent_sentence(std::span<const RecentSentence> recent,
                                                    const session::types::Position& position);

// The heard sentences up to and including the matching one, as (page
// number, text) for those on the book's pages; none without a match.
std::vector<answer::prompts::HeardLine> recent_narration(std::span<const RecentSentence> recent,
                                                          const session::types::Position& position,
                                                          std::span<const store::PageRecord> book_pages);

// The passages of the book's connected books (at most the first 20 listed),
// ranked down to 6. Store errors are returned; deleted books and malformed
// settings are passed over.
common::Result<std::vector<ContextEntry>> related_passages(store::Store& library, std::int64_t book_id,
                                                           std::string_view question);

// Pages found elsewhere in the book, the related passages, the saved
// overview, then the page before the current one and the current page.
std::vector<ContextEntry> context_items(std::span<const store::PageRecord> pages, std::size_t current,
                                        std::span<const common::OutlineSection> sections,
                                        std::string_view question, const std::optional<std::string>& sentence,
                                        std::vector<ContextEntry> related, const std::optional<std::string>& overview);

// The pages of the narrowest chapter around the current page, as (page
// number, text); none when the sections cannot be read or no chapter holds it.
std::vector<PageText> chapter_pages(store::Store& library, std::int64_t book_id,
                                    std::span<const store::PageRecord> pages, std::int64_t current_ordinal);

// The nearest of the current page and the 9 before it whose brief lesson
// covers the current page; the current page when none does.
std::int64_t teaching_source_page(store::Store& library, std::string_view mode_id,
                                  std::span<const store::PageRecord> pages, std::size_t current);

}  // namespace runtime::controller
