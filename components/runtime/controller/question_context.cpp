/*
 * Gathers the material a question is answered from and reads what its wording asks for. The same
 * keyword ranking runs at three levels: over the open book's pages, over the pages of each
 * connected book, and once more over the passages gathered from those books. context_items then
 * puts the results in order, ending with the current page. Wording is tested on a lowered copy, by
 * substring for the quotation and depth phrases and by whole word for diagrams.
 */
#include "runtime/controller/question_context.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "runtime/controller/phrase_text.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/slice_coverage.h"
#include "runtime/controller/study_runtime.h"
#include "studytext/text_cuts.h"
#include "quiz/records.h"
#include "quiz/related_books.h"
#include "store/store.h"

namespace runtime::controller {

namespace {

// Matched as substrings of the lowered question, so entries here and in kDepthPhrases must be
// lower-case; "definition" also matches "definitions".
constexpr std::string_view kQuotePhrases[] = {"exact wording", "exact text", "word for word",
                                              "quote the",     "what does the book say", "definition"};
constexpr std::string_view kDepthPhrases[] = {"go deeper",  "explain more", "more detail",  "in detail",
                                              "still don't", "still dont",  "still do not", "still confused"};
// Compared with the question as it stands, not lowered, so any difference in case or punctuation
// stops the match.
constexpr std::string_view kAcceptedOffer = "Yes, please explain the topics you just offered.";
// Compared with whole words, which is why "diagrams" and "visually" need entries beside "diagram"
// and "visual".
constexpr std::string_view kDiagramWords[] = {"draw",    "chart",    "visual",    "diagram",    "picture",
                                              "diagrams", "visually", "flowchart", "illustrate", "illustration"};

constexpr std::size_t kMinSpelled = 3;
constexpr std::size_t kMaxSpelled = 24;

bool is_blank_context(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

std::vector<std::string> keywords_of(std::string_view text) { return query_terms(common::full_lower(text)); }

std::string section_title_at(std::span<const common::OutlineSection> sections, std::int64_t ordinal) {
    if (auto section = first_section_at(sections, ordinal)) return section->title;
    return "section";
}

bool in_any(std::span<const quiz::QuizPageRange> ranges, std::int64_t ordinal) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](const quiz::QuizPageRange& r) { return r.start <= ordinal && ordinal <= r.end; });
}

// A missing setting and one that cannot be read both give an empty list, which add_book_passages
// takes as no restriction on the book.
std::vector<quiz::QuizPageRange> stored_ranges(const std::optional<std::string>& value) {
    if (!value) return {};
    auto ranges = quiz::read_quiz_page_ranges(*value);
    if (!ranges) return {};
    return std::move(*ranges);
}

std::string joined_context(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) {
        if (!out.empty()) out += ' ';
        out += text;
    }
    return out;
}

// The passages one connected book offers.
common::Status add_book_passages(store::Store& library, std::int64_t book_id, std::int64_t related_id,
                                 std::string_view question, std::vector<ContextEntry>& items) {
    QD_TRY_ASSIGN(std::optional<store::BookRecord> book, library.book(related_id));
    // A connected book that no longer exists counts as success, so the remaining books still add
    // their passages.
    if (!book) return common::ok();
    QD_TRY_ASSIGN(std::vector<store::PageRecord> pages, library.pages(related_id));
    QD_TRY_ASSIGN(std::optional<std::string> range_value,
                  library.setting(fmt::format("related_ranges_{}_{}", book_id, related_id)));
    const std::vector<quiz::QuizPageRange> ranges = stored_ranges(range_value);
    QD_TRY_ASSIGN(std::vector<std::int64_t> narrated, library.narrated_pages(related_id));

    // Ranges are in page numbers, but the exclusion set holds page ids. Without the check for
    // empty ranges, in_any would be false for each page and the whole book would be excluded.
    ExcludedPages outside;
    if (!ranges.empty())
        for (const store::PageRecord& page : pages)
            if (!in_any(ranges, page.ordinal)) outside.insert(page.id);

    // The saved overview is offered only when no range limits the book, and it goes in ahead of
    // the book's pages.
    if (ranges.empty() && book->overview && !is_blank_context(*book->overview))
        items.push_back({fmt::format("Saved overview from connected add-on {}", book->title), *book->overview});

    std::vector<std::size_t> chosen = related_document_pages(pages, question, std::nullopt, outside, kPagesPerBook);
    // When no page outside the exclusions shares a keyword with the question, pages are taken
    // without regard to the wording, still under the same exclusions. If that finds none either,
    // the book adds at most its overview.
    if (chosen.empty()) chosen = first_free_pages(pages, outside, 0, kPagesPerBook);
    if (chosen.empty()) return common::ok();

    QD_TRY_ASSIGN(std::vector<common::OutlineSection> sections, library.sections(related_id));
    for (std::size_t index : chosen) {
        const store::PageRecord& page = pages[index];
        const std::string section = section_title_at(sections, page.ordinal);
        std::optional<std::string> saved;
        // narrated holds page numbers, while the sentences are looked up by page id. saved stays
        // unset when the book has no mode, the page was not narrated or no sentences are stored;
        // the page's own text is then used. An explanation replaces that text, so a page gives one
        // entry, not two.
        if (book->mode && std::find(narrated.begin(), narrated.end(), page.ordinal) != narrated.end()) {
            QD_TRY_ASSIGN(std::vector<std::string> sentences, library.sentences(page.id, *book->mode));
            if (!sentences.empty()) saved = joined_context(sentences);
        }
        if (saved)
            items.push_back({fmt::format("Previously saved explanation from {} \u00b7 {} \u00b7 page {}", book->title,
                                         section, page.ordinal),
                             std::move(*saved)});
        else
            items.push_back(
                {fmt::format("Reference from {} \u00b7 {} \u00b7 page {}", book->title, section, page.ordinal),
                 page.text});
    }
    return common::ok();
}

}  // namespace

std::vector<std::size_t> related_document_pages(std::span<const store::PageRecord> pages, std::string_view question,
                                                const std::optional<std::string>& hint,
                                                const ExcludedPages& excluded, std::size_t limit) {
    const std::vector<std::string> question_words = keywords_of(question);
    const std::vector<std::string> hint_words = hint ? keywords_of(*hint) : std::vector<std::string>{};
    std::vector<PageHit> hits = related_page_hits(pages, excluded, question_words, hint_words);
    std::stable_sort(hits.begin(), hits.end(), page_hit_before);
    std::vector<std::size_t> out;
    // The smallest bound wins: with a limit of 2 and nine hits two indexes come back, and a limit
    // above kRelatedPassages is cut to it.
    const std::size_t count = std::min({limit, kRelatedPassages, hits.size()});
    for (std::size_t i = 0; i < count; ++i) out.push_back(hits[i].index);
    return out;
}

std::uint64_t QuestionFlags::word_budget() const {
    // Depth is tested first, so a question that asks for both an "exact wording" and "more detail"
    // gets 180 words, not 120.
    if (depth) return 180;
    if (quote) return 120;
    return 80;
}

QuestionFlags question_flags(std::string_view question) {
    const std::string lower = common::full_lower(question);
    QuestionFlags flags;
    flags.quote = contains_any_phrase(lower, kQuotePhrases);
    flags.depth = contains_any_phrase(lower, kDepthPhrases);
    flags.says_i_know = contains_phrase(lower, "i know");
    // "i already know" does not contain "i know" as a substring, so it needs its own test;
    // says_i_know stays false for it.
    flags.prior_knowledge = flags.says_i_know || contains_phrase(lower, "i already know");
    flags.accepted_offer = question == kAcceptedOffer;
    flags.diagram = is_diagram_request(question);
    return flags;
}

std::vector<std::string> spelled_letters(std::string_view question) {
    // Any character other than an ASCII letter separates, so "C-A-T" and "C A T" both give three
    // one-letter tokens.
    const std::vector<std::string_view> tokens = letter_runs(question);
    const bool says_spell = common::ascii_lower(question).find("spell") != std::string::npos;
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i].size() != 1) {
            ++i;
            continue;
        }
        // end stops at the first longer token or at the end of the list. It is at least i + 1, so
        // setting i to end below always moves the loop on.
        std::size_t end = i;
        while (end < tokens.size() && tokens[end].size() == 1) ++end;
        const std::size_t length = end - i;
        bool capitals = true;
        std::string word;
        for (std::size_t k = i; k < end; ++k) {
            const char c = tokens[k][0];
            capitals = capitals && c >= 'A' && c <= 'Z';
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // "C A T" counts because it is in capitals, "c a t" only if the question contains "spell",
        // and "c e l l" by its length of four. A run of 25 letters is dropped whole, not cut to
        // 24.
        const bool long_enough = length >= kMinSpelled && length <= kMaxSpelled;
        if (long_enough && (length > kMinSpelled || capitals || says_spell)) words.push_back(std::move(word));
        i = end;
    }
    return words;
}

bool is_diagram_request(std::string_view question) {
    const std::string lower = common::full_lower(question);
    for (std::string_view word : word_runs(lower))
        if (is_one_of(word, kDiagramWords)) return true;
    return false;
}

std::optional<std::string> builtin_diagram_name(std::string_view question) {
    const std::string lower = common::full_lower(question);
    const std::vector<std::string_view> words = word_runs(lower);
    auto has = [&](std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    auto pair = [&](std::string_view a, std::string_view b) {
        // Writing the bound as i + 1 < size avoids the unsigned wrap that size - 1 would give for
        // a question without words.
        for (std::size_t i = 0; i + 1 < words.size(); ++i)
            if (words[i] == a && words[i + 1] == b) return true;
        return false;
    };
    // The order of the tests decides when several names occur: "heart" wins over the rest, and the
    // two pairs must come before the lone "cell", or "plant cell" would give "animal_cell".
    if (has("heart")) return "heart";
    if (pair("plant", "cell")) return "plant_cell";
    if (pair("animal", "cell")) return "animal_cell";
    if (has("cell")) return "animal_cell";
    for (std::string_view name : {"neuron", "nephron", "eye", "flower"})
        if (has(name)) return std::string(name);
    return std::nullopt;
}

std::vector<std::string> chapter_chunks(std::span<const PageText> chapter_pages) {
    std::vector<std::string> chunks;
    std::string current;
    std::size_t current_chars = 0;
    for (const PageText& page : chapter_pages) {
        if (is_blank_context(page.text)) continue;
        std::string_view rest = page.text;
        // A long page becomes several blocks, each with its own page label. The loop ends only
        // because each piece takes at least one character off rest.
        while (!rest.empty()) {
            const std::string piece = take_chars(rest, kChapterPieceChars);
            rest.remove_prefix(piece.size());
            const std::string block = fmt::format("\n[PDF page {}] {}", page.page, piece);
            const std::size_t block_chars = common::count_chars(block);
            // The label counts towards the chunk. For page 5 it adds 14 characters, so a page of
            // 17000 gives blocks of 8014, 8014 and 1014: the second would bring the first chunk to
            // 16028 and starts a new one, and the third fits at 9028. The check for an empty
            // current keeps an empty chunk from being pushed.
            if (!current.empty() && current_chars + block_chars > kChapterChunkChars) {
                chunks.push_back(std::exchange(current, {}));
                current_chars = 0;
            }
            current += block;
            current_chars += block_chars;
        }
    }
    if (!current.empty()) chunks.push_back(std::move(current));
    return chunks;
}

std::chrono::milliseconds answer_timeout_for(std::size_t chunks, std::chrono::milliseconds unit) {
    // Two chunks at a unit of 30 seconds give 90 seconds; with no chunks one unit remains.
    return unit * static_cast<std::int64_t>(chunks + 1);
}

std::optional<std::size_t> matching_recent_sentence(std::span<const RecentSentence> recent,
                                                    const session::types::Position& position) {
    // The decrement inside the condition lets an unsigned index count down to 0 and stop; an empty
    // list skips the loop. Searching from the back finds the latest sentence when a position
    // occurs twice.
    for (std::size_t k = recent.size(); k-- > 0;)
        if (recent[k].position == position) return k;
    return std::nullopt;
}

std::vector<answer::prompts::HeardLine> recent_narration(std::span<const RecentSentence> recent,
                                                          const session::types::Position& position,
                                                          std::span<const store::PageRecord> book_pages) {
    std::vector<answer::prompts::HeardLine> heard;
    const std::optional<std::size_t> last = matching_recent_sentence(recent, position);
    if (!last) return heard;
    std::vector<PageText> items;
    // The page field carries the page id here; page_texts_by_page_id swaps it for the page number
    // and drops sentences from pages that are not in book_pages.
    for (std::size_t k = 0; k <= *last; ++k) items.push_back({recent[k].position.page_id, recent[k].text});
    for (PageText& line : page_texts_by_page_id(items, *last, book_pages))
        heard.push_back({line.page, std::move(line.text)});
    return heard;
}

common::Result<std::vector<ContextEntry>> related_passages(store::Store& library, std::int64_t book_id,
                                                           std::string_view question) {
    QD_TRY_ASSIGN(std::optional<std::string> listed, library.setting(fmt::format("related_books_{}", book_id)));
    std::vector<std::int64_t> ids = quiz::parse_related_books(listed);
    // Cut before the loop, so books past the limit cost no store reads.
    if (ids.size() > quiz::kMaxRelatedBooks) ids.resize(quiz::kMaxRelatedBooks);

    std::vector<ContextEntry> items;
    // The first store error returns at once and the passages gathered so far are lost.
    for (std::int64_t id : ids) QD_TRY(add_book_passages(library, book_id, id, question, items));

    // Wrapping the passages as page records lets the same ranking compare them across books. The
    // indexes it returns are used on items below, so the records must stay in the order of items.
    const std::vector<store::PageRecord> as_pages = context_pseudo_pages(items, 0);
    std::vector<std::size_t> ranked = related_document_pages(as_pages, question, std::nullopt, {}, kRelatedPassages);
    // Without a keyword match the first passages are kept in the order they were gathered, at most
    // six of them.
    if (ranked.empty())
        for (std::size_t i = 0; i < std::min(items.size(), kRelatedPassages); ++i) ranked.push_back(i);
    std::vector<ContextEntry> out;
    for (std::size_t index : ranked) out.push_back(items[index]);
    return out;
}

std::vector<ContextEntry> context_items(std::span<const store::PageRecord> pages, std::size_t current,
                                        std::span<const common::OutlineSection> sections,
                                        std::string_view question, const std::optional<std::string>& sentence,
                                        std::vector<ContextEntry> related, const std::optional<std::string>& overview) {
    std::vector<ContextEntry> items;
    // The current page and the one before it are added at the end, so they are excluded from the
    // search to avoid appearing twice. current must be a valid index into pages, which therefore
    // cannot be empty.
    ExcludedPages nearby{pages[current].id};
    if (current > 0) nearby.insert(pages[current - 1].id);
    for (std::size_t index : related_document_pages(pages, question, sentence, nearby, kPagesPerBook))
        items.push_back({elsewhere_label(pages[index], sections), pages[index].text});
    for (ContextEntry& entry : related) items.push_back(std::move(entry));
    if (overview && !is_blank_context(*overview)) items.push_back({"Saved whole-document overview", *overview});
    if (current > 0) items.push_back({page_label(pages[current - 1], sections), pages[current - 1].text});
    items.push_back({page_label(pages[current], sections), pages[current].text});
    return items;
}

std::vector<PageText> chapter_pages(store::Store& library, std::int64_t book_id,
                                    std::span<const store::PageRecord> pages, std::int64_t current_ordinal) {
    auto sections = library.sections(book_id);
    if (!sections) return {};
    const std::optional<common::OutlineSection> chapter = innermost_chapter(*sections, current_ordinal);
    if (!chapter) return {};
    std::vector<PageText> out;
    for (const store::PageRecord& page : pages) {
        // Both ends of the chapter belong to it: a chapter from 12 to 15 gives four pages if all
        // are present.
        if (page.ordinal < static_cast<std::int64_t>(chapter->start_page)) continue;
        if (page.ordinal > static_cast<std::int64_t>(chapter->end_page)) continue;
        out.push_back({page.ordinal, page.text});
    }
    return out;
}

std::int64_t teaching_source_page(store::Store& library, std::string_view mode_id,
                                  std::span<const store::PageRecord> pages, std::size_t current) {
    // The second condition stops at the first page before current - back can wrap: current 3 tries
    // indexes 3, 2, 1, 0, while current 20 tries 20 down to 11.
    for (std::size_t back = 0; back < kTeachingSourcePages && back <= current; ++back) {
        const std::size_t index = current - back;
        // Each candidate is passed as a slice of one page, and the first that covers the current
        // page wins, so the nearest is chosen.
        if (covered_by_earlier_slice(library, mode_id, pages, current, pages.subspan(index, 1), 1))
            return pages[index].id;
    }
    return pages[current].id;
}

}  // namespace runtime::controller
