/*
 * Finds chapter, unit, module, lesson and part headings in page text and turns them into outline
 * sections. Each page is scanned line by line on its own, which lets the pages run in parallel;
 * the results are then merged in page order. Occurrences are grouped by identity, one start page
 * is chosen for each group, and the sorted starts go to finish_sections. Pages that list several
 * headings of one kind give no starts for that kind, but their titles may still name a section.
 */
#include "ingest/internal/headings.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/internal/section_text.h"
#include "ingest/internal/import_threads.h"

namespace ingest {
namespace {

// `word` is compared with lower-cased text, so it must be lower case itself. `kind` is the name
// the languages share: "Capítulo 3" and "Chapter 3" both give "chapter".
struct Keyword {
    std::string_view word;
    std::string_view kind;
};

// Tried in this order; the first that fits wins.
constexpr std::array<Keyword, 19> kKeywords = {{
    {"chapter", "chapter"}, {"अध्याय", "chapter"}, {"capítulo", "chapter"}, {"chapitre", "chapter"},
    {"unit", "unit"},       {"इकाई", "unit"},     {"unidad", "unit"},      {"unité", "unit"},
    {"module", "module"},   {"módulo", "module"},  {"खंड", "module"},
    {"lesson", "lesson"},   {"पाठ", "lesson"},     {"lección", "lesson"},   {"leçon", "lesson"},
    {"part", "part"},       {"भाग", "part"},       {"parte", "part"},       {"partie", "part"},
}};

// Recognised but not converted: "Chapter Three" has the key "three" and so a different identity
// from "Chapter 3".
constexpr std::array<std::string_view, 10> kNumberWords = {"one", "two",   "three", "four", "five",
                                                           "six", "seven", "eight", "nine", "ten"};

// Both limits count UTF-8 bytes, not characters. A Devanagari letter takes three, so 149 bytes
// hold at most 49 of them. This limit is inclusive, while the title limit below is exclusive.
constexpr std::size_t kMaxHeadingBytes = 149;
constexpr std::size_t kMaxTitleLineBytes = 100;

// `pos` is a copy, so the decoder's advance does not reach the caller.
char32_t code_point_at(std::string_view text, size_t pos) { return common::next_code_point(text, pos); }

// Removes leading white space and the given ASCII marks, in any mix.
std::string_view trim_start_space_and(std::string_view text, std::string_view kMarks) {
    while (!text.empty()) {
        if (kMarks.find(text.front()) != std::string_view::npos) {
            text.remove_prefix(1);
            continue;
        }
        // White space is decoded as a whole code point, since a no-break space, for one, takes two
        // bytes. `next` then holds its length.
        size_t next = 0;
        if (!common::is_unicode_whitespace(common::next_code_point(text, next))) break;
        text.remove_prefix(next);
    }
    return text;
}

// Trims white space, strips heading marks ("## ", "**", "- ", trailing ":"
// or ".") and trims again, so "## Chapter 3" reads like "Chapter 3".
std::string_view clean_heading_line(std::string_view line) {
    constexpr std::string_view kMarks = "#*-.:";
    line = common::trim_unicode_whitespace(line);
    line = section_text::trim_start_chars(line, kMarks);
    line = section_text::trim_end_chars(line, kMarks);
    return common::trim_unicode_whitespace(line);
}

// Takes a token made only of the letters i, v and x, a number word, or anything that starts with
// an ASCII digit, so "xiv", "three" and "3a" all pass. The numeral's form is not checked.
bool is_number_token(std::string_view token) {
    if (token.empty()) return false;
    if (std::all_of(token.begin(), token.end(),
                    [](char c) { return std::string_view("ivxIVX").find(c) != std::string_view::npos; }))
        return true;
    for (std::string_view word : kNumberWords)
        if (common::ascii_iequals(token, word)) return true;
    return section_text::starts_with_ascii_digit(token);
}

bool begins_with_keyword(std::string_view lower) {
    for (const Keyword& k : kKeywords)
        if (lower.starts_with(k.word)) return true;
    return false;
}

// The following line as a title for a bare "Chapter 3", when it reads like one.
std::optional<std::string> title_line(std::string_view next_line) {
    // Cleaning comes first, so a full stop at the very end is gone before the search below: "Laws
    // of Motion." is accepted, while "It moves. It stops" is taken for prose.
    std::string_view cleaned = clean_heading_line(next_line);
    if (cleaned.empty() || cleaned.size() >= kMaxTitleLineBytes) return std::nullopt;
    // A line that starts with a keyword may be a heading itself, so it is not also used up as the
    // title of the line before.
    if (begins_with_keyword(common::to_lower(cleaned))) return std::nullopt;
    for (std::string_view stop : {".", "?", "!", "\u0964", "\u0965"})
        if (cleaned.find(stop) != std::string_view::npos) return std::nullopt;
    if (section_text::starts_with_ascii_digit(cleaned)) return std::nullopt;
    return section_text::join_words(common::split_unicode_whitespace(cleaned));
}

// A colon outranks length: "Chapter 3: Forces" beats "Chapter 3 Forces and Motion". On a full tie
// the kept title stays, so the first one seen wins.
bool better_title(const std::string& candidate, const std::string& kept) {
    bool candidate_colon = candidate.find(':') != std::string::npos;
    bool kept_colon = kept.find(':') != std::string::npos;
    if (candidate_colon != kept_colon) return candidate_colon;
    return candidate.size() > kept.size();
}

}  // namespace

// For "Chapter 3: Forces" the rest is "3: forces", the token "3:" is trimmed to the key "3", and
// the title keeps the original case. "Unit: Forces and Motion" has no number, but its colon lets
// the whole rest, "forces and motion", serve as key. "Part of the answer" has neither and is no
// heading.
std::optional<Heading> parse_heading_line(std::string_view line, std::string_view next_line) {
    std::string_view cleaned = clean_heading_line(line);
    if (cleaned.empty() || cleaned.size() > kMaxHeadingBytes) return std::nullopt;
    std::string lower = common::to_lower(cleaned);
    std::string_view lower_view = lower;

    for (const Keyword& keyword : kKeywords) {
        if (!lower_view.starts_with(keyword.word) || lower_view.size() <= keyword.word.size()) continue;
        char32_t separator = code_point_at(lower_view, keyword.word.size());
        bool mark_separator = separator == U'-' || separator == U':';
        // Goes on to the next keyword instead of giving up, because one keyword can begin another:
        // "partie 2" fails at "part", where an "i" follows, and fits "partie" later.
        if (!mark_separator && !common::is_unicode_whitespace(separator)) continue;

        std::string_view rest = trim_start_space_and(lower_view.substr(keyword.word.size()), "-:");
        auto rest_words = common::split_unicode_whitespace(rest);
        std::string_view token = rest_words.empty() ? std::string_view() : rest_words.front();
        token = section_text::trim_end_chars(token, ":).");

        std::string key;
        if (is_number_token(token)) {
            key = std::string(token);
        } else if (mark_separator && !rest_words.empty()) {
            key = section_text::join_words(rest_words);
        } else {
            continue;
        }

        std::string title = section_text::join_words(common::split_unicode_whitespace(cleaned));
        std::string_view after_first;
        if (!rest_words.empty()) {
            // The pointer difference holds only because the words are views into `rest`; words
            // copied into strings of their own would break it.
            const char* end_of_first = rest_words.front().data() + rest_words.front().size();
            after_first = rest.substr(static_cast<size_t>(end_of_first - rest.data()));
        }
        // Nothing but marks after the number means a bare heading, so the following line is tried
        // as its title: "Chapter 3" before "Forces" becomes "Chapter 3: Forces".
        if (trim_start_space_and(after_first, ":.-)").empty()) {
            if (auto more = title_line(next_line)) title += ": " + *more;
        }
        return Heading{std::string(keyword.kind), std::move(key), std::move(title)};
    }
    return std::nullopt;
}

// Each identity in `kept` must also occur in `all`, or the title lookup below yields an empty
// title.
std::vector<HeadingOccurrence> prefer_heading_occurrences(const std::vector<HeadingOccurrence>& kept,
                                                          const std::vector<HeadingOccurrence>& all) {
    std::map<std::string, std::string> best_title;
    for (const HeadingOccurrence& occ : all) {
        auto [it, inserted] = best_title.try_emplace(occ.identity, occ.title);
        if (!inserted && better_title(occ.title, it->second)) it->second = occ.title;
    }

    // The map iterates by key, so the order of first appearance is kept apart; it decides ties in
    // the final sort.
    std::vector<std::string> order;
    std::map<std::string, std::vector<HeadingOccurrence>> groups;
    for (const HeadingOccurrence& occ : kept) {
        auto& group = groups[occ.identity];
        if (group.empty()) order.push_back(occ.identity);
        group.push_back(occ);
    }

    std::vector<HeadingOccurrence> starts;
    for (const std::string& identity : order) {
        auto& group = groups[identity];
        // The run search below compares neighbours and needs ascending pages.
        std::stable_sort(group.begin(), group.end(),
                         [](const HeadingOccurrence& a, const HeadingOccurrence& b) { return a.page < b.page; });
        // The first of the longest run of same-or-next pages: a heading
        // repeated as a running header marks where the section really is.
        std::size_t chosen = group.size() - 1;
        std::size_t best_len = 1;
        std::size_t run_start = 0;
        // Runs one step past the end to close the last run. For pages 2, 10, 11, 12, 30 the runs
        // have lengths 1, 3 and 1, so `chosen` is index 1, page 10. Of equally long runs the first
        // wins.
        for (std::size_t i = 1; i <= group.size(); ++i) {
            if (i < group.size() && group[i].page <= group[i - 1].page + 1) continue;
            std::size_t len = i - run_start;
            if (len >= 2 && len > best_len) {
                best_len = len;
                chosen = run_start;
            }
            run_start = i;
        }
        const HeadingOccurrence& occ = group[chosen];
        starts.push_back(HeadingOccurrence{occ.kind, identity, best_title[identity], occ.page});
    }
    std::stable_sort(starts.begin(), starts.end(), [](const HeadingOccurrence& a, const HeadingOccurrence& b) {
        if (a.page != b.page) return a.page < b.page;
        return common::section_level(a.kind) < common::section_level(b.kind);
    });
    return starts;
}

std::vector<common::OutlineSection> sections_from_heading_starts(const std::vector<HeadingOccurrence>& starts,
                                                                 std::size_t page_count) {
    std::vector<SectionStart> section_starts;
    section_starts.reserve(starts.size());
    for (const HeadingOccurrence& s : starts) section_starts.push_back(SectionStart{s.kind, s.title, s.page});
    return finish_sections(section_starts, page_count);
}

std::vector<HeadingOccurrence> page_heading_occurrences(std::string_view text, std::size_t page) {
    std::vector<HeadingOccurrence> found;
    auto lines = section_text::split_lines(text);
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string_view next = l + 1 < lines.size() ? lines[l + 1] : std::string_view();
        auto heading = parse_heading_line(lines[l], next);
        if (!heading) continue;
        // The identity joins the same heading across pages and languages. Keys are compared as
        // text, so "chapter:iii" and "chapter:3" stay apart.
        found.push_back(HeadingOccurrence{heading->kind, heading->kind + ":" + heading->key, heading->title, page});
    }
    return found;
}

std::vector<common::OutlineSection> sections_from_page_headings(
    const std::vector<std::vector<HeadingOccurrence>>& on_pages, std::size_t page_count) {
    std::vector<HeadingOccurrence> all;
    std::map<std::pair<std::string, std::size_t>, int> per_page;
    for (const std::vector<HeadingOccurrence>& on_page : on_pages) {
        for (const HeadingOccurrence& occ : on_page) {
            // Counted by kind: two chapters and one unit on a page rule out the chapters there,
            // not the unit.
            per_page[{occ.kind, occ.page}]++;
            all.push_back(occ);
        }
    }
    // A page showing two headings of one kind lists them (contents, summary);
    // it starts no section of that kind.
    std::vector<HeadingOccurrence> kept;
    for (const HeadingOccurrence& occ : all)
        if (per_page[{occ.kind, occ.page}] < 2) kept.push_back(occ);
    // `all` still includes the listing pages, so a contents entry "Chapter 3: Forces" can title a
    // bare "Chapter 3" found later.
    return sections_from_heading_starts(prefer_heading_occurrences(kept, all), page_count);
}

std::vector<common::OutlineSection> heading_sections(const std::vector<std::string>& pages, std::size_t page_count) {
    // Each page's lines are read on the machine's cores.
    std::vector<std::vector<HeadingOccurrence>> on_pages(pages.size());
    // Each job writes only its own slot of a vector sized beforehand, so no lock is needed and
    // page order holds whichever worker finishes first.
    for_each_job(pages.size(), kPagesPerWorker, "pdf-headings",
                 [&](std::size_t i) { on_pages[i] = page_heading_occurrences(pages[i], i + 1); });
    return sections_from_page_headings(on_pages, page_count);
}

// Drops words made only of ASCII digits, so "Page 12 of 300" gives "page of", while "12a" stays. A
// blank line gives an empty signature, distinct from the "#" of a bare number.
std::string line_signature(std::string_view line) {
    std::vector<std::string_view> words;
    for (std::string_view word : common::split_unicode_whitespace(line))
        if (!std::all_of(word.begin(), word.end(), common::is_ascii_digit)) words.push_back(word);
    if (words.empty()) return section_text::has_ascii_digit(line) ? "#" : "";
    return common::to_lower(section_text::join_words(words));
}

}  // namespace ingest
