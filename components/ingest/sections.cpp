/*
 * Works out a book's sections from its printed table of contents, and holds the title and keyword
 * tests that this needs. printed_contents_sections finds the contents page, reads entries from it
 * and the pages after it, and looks for their titles in the later pages to learn how far printed
 * page numbers lie from physical ones. The starts placed this way are sorted first and given end
 * pages second, since finish_sections looks ahead through the list. Physical pages count from 1,
 * while indexes into the page texts count from 0.
 */
#include "ingest/sections.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <map>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/internal/section_text.h"

namespace ingest {
namespace {

using common::is_ascii_digit;
using common::is_ascii_letter;

constexpr std::size_t kContentsSearchPages = 40;
// The contents page itself counts as the first of these.
constexpr std::size_t kContentsReadPages = 20;

bool is_ascii_alnum(char c) { return is_ascii_digit(c) || is_ascii_letter(c); }

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The page number printed at the end of a contents line, e.g. "45" from
// "....45" or "12" from "12–15"; empty when there is none.
std::string page_token(std::string_view word) {
    constexpr std::string_view kEnDash = "\xE2\x80\x93";
    // Tells whether the trimming below stops at a character. Dashes stop it too, so that a range
    // is still whole when it is cut at its first dash.
    auto keep = [&](std::string_view text, size_t pos) {
        char c = text[pos];
        return is_ascii_alnum(c) || c == '-' || text.substr(pos, kEnDash.size()) == kEnDash;
    };
    size_t begin = 0;
    while (begin < word.size() && !keep(word, begin)) {
        size_t next = begin;
        common::next_code_point(word, next);
        begin = next;
    }
    size_t end = word.size();
    while (end > begin) {
        size_t start = common::floor_char_boundary(word, end - 1);
        if (keep(word, start)) break;
        end = start;
    }
    std::string_view token = word.substr(begin, end - begin);
    // npos is the largest size_t, so min picks the dash that is present, or npos when there is
    // neither.
    size_t cut = std::min(token.find('-'), token.find(kEnDash));
    if (cut != std::string_view::npos) token = token.substr(0, cut);
    while (!token.empty() && !is_ascii_alnum(token.front())) token.remove_prefix(1);
    while (!token.empty() && !is_ascii_alnum(token.back())) token.remove_suffix(1);
    return common::ascii_lower(token);
}

std::optional<std::uint64_t> parse_page_number(std::string_view token) {
    std::uint64_t value = 0;
    auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must be digits: "12a" is refused, as are 0 and a number too large for 64
    // bits.
    if (ec != std::errc() || ptr != token.data() + token.size() || value == 0) return std::nullopt;
    return value;
}

// Checks the letters, not their order, so "iiii" passes too. Eight letters leave room for
// "lxxxviii" (88).
bool is_roman_token(std::string_view token) {
    if (token.empty() || token.size() > 8) return false;
    for (char c : token)
        if (std::string_view("cilvxCILVX").find(c) == std::string_view::npos) return false;
    return true;
}

bool is_numbered_word(std::string_view word) {
    bool digit = false;
    for (char c : word) {
        if (is_ascii_digit(c))
            digit = true;
        else if (c != '.')
            return false;
    }
    return digit;
}

// The first word comes lower-cased and without trailing dots, so "3." makes a chapter and "3.1" a
// lesson.
std::string contents_kind(std::string_view first, bool numbered) {
    if (first == "unit" || first == "unidad" || first == "unité" || first == "इकाई") return "unit";
    if (first == "part" || first == "parte" || first == "partie") return "part";
    if (first == "module") return "module";
    if ((numbered && first.find('.') != std::string_view::npos) || first == "lesson" || first == "section")
        return "lesson";
    return "chapter";
}

// One line of the contents. The title keeps its leading number or keyword; token is the printed
// page, in digits or lower-case roman letters.
struct ContentsEntry {
    std::string kind;
    std::string title;
    std::string token;
};

// Splits a line into its title and page: "1.2 Cells ..... 14" gives the title "1.2 Cells", the
// token "14" and the kind "lesson".
std::optional<ContentsEntry> read_contents_line(std::string_view raw) {
    auto words = common::split_unicode_whitespace(common::trim_unicode_whitespace(raw));
    if (words.size() < 2) return std::nullopt;
    std::string token = page_token(words.back());
    if (token.empty()) return std::nullopt;
    bool roman = false;
    if (!parse_page_number(token)) {
        roman = is_roman_token(token);
        if (!roman) return std::nullopt;
    }
    std::string_view first_raw = section_text::trim_end_chars(words.front(), ":");
    first_raw = section_text::trim_end_chars(first_raw, ".");
    std::string first = common::to_lower(first_raw);
    bool numbered = is_numbered_word(first);
    // An ordinary first word is accepted only before a roman page number: "Preface ix" is an
    // entry, "Preface 9" is not. This keeps out prose lines that happen to end in a number.
    if (!numbered && !is_section_keyword(first) && !roman) return std::nullopt;

    std::string title = section_text::join_words(words, 0, words.size() - 1);
    title.resize(section_text::trim_end_chars(title, ". ").size());
    // Also drops the contents page's own heading when a roman page number follows it, as in
    // "Contents v".
    if (title.size() < 4 || is_contents_heading(common::to_lower(title))) return std::nullopt;
    return ContentsEntry{contents_kind(first, numbered), std::move(title), std::move(token)};
}

std::optional<std::size_t> find_contents_page(const std::vector<std::string>& pages) {
    std::size_t limit = std::min(pages.size(), kContentsSearchPages);
    for (std::size_t i = 0; i < limit; ++i) {
        for (std::string_view line : section_text::split_lines(pages[i])) {
            line = common::trim_unicode_whitespace(line);
            // Drop a trailing leader and page number ("CONTENTS ..... 5").
            while (!line.empty()) {
                size_t start = common::floor_char_boundary(line, line.size() - 1);
                size_t probe = start;
                char32_t c = common::next_code_point(line, probe);
                if (!(common::is_unicode_whitespace(c) || c == U'.' || (c >= U'0' && c <= U'9'))) break;
                line = line.substr(0, start);
            }
            // The whole remaining line must match, so a sentence that mentions the contents does
            // not count.
            if (is_contents_heading(common::to_lower(line))) return i;
        }
    }
    return std::nullopt;
}

// Leaves out the number, which a body page may print apart from the title: "Chapter 3 Cell Walls"
// and "3.1 Cell Walls" both give "cell walls". "Unit 4" has nothing after its number and stays
// whole.
std::string search_key(std::string_view title) {
    auto words = common::split_unicode_whitespace(title);
    size_t skip = 0;
    if (!words.empty() && section_text::starts_with_ascii_digit(words.front()))
        skip = 1;
    else if (words.size() > 2 && is_section_keyword(common::to_lower(words.front())))
        skip = 2;
    return common::to_lower(section_text::join_words(words, skip));
}

}  // namespace

// The starts must be in page order. A section runs to the page before the next start whose level
// is the same or lower: two chapters at 5 and 12 in a book of 30 pages get 5 to 11 and 12 to 30.
std::vector<common::OutlineSection> finish_sections(const std::vector<SectionStart>& starts, std::size_t last_page) {
    std::vector<common::OutlineSection> sections;
    sections.reserve(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        int level = common::section_level(starts[i].kind);
        std::size_t end = last_page;
        for (std::size_t j = i + 1; j < starts.size(); ++j) {
            if (common::section_level(starts[j].kind) <= level) {
                end = starts[j].start_page == 0 ? 0 : starts[j].start_page - 1;
                break;
            }
        }
        // With two sections of one level on page 5, the first would end on page 4; a section
        // covers at least the page it starts on.
        end = std::max(end, starts[i].start_page);
        sections.push_back(common::OutlineSection{starts[i].kind, starts[i].title, starts[i].start_page, end});
    }
    return sections;
}

// On a shared page the lower level comes first, so an enclosing section precedes what it holds.
// The stable sort keeps starts that are equal in both in the order they came.
void sort_section_starts(std::vector<SectionStart>& starts) {
    std::stable_sort(starts.begin(), starts.end(), [](const SectionStart& a, const SectionStart& b) {
        if (a.start_page != b.start_page) return a.start_page < b.start_page;
        return common::section_level(a.kind) < common::section_level(b.kind);
    });
}

bool is_junk_outline_title(std::string_view title) {
    std::string_view trimmed = common::trim_unicode_whitespace(title);
    if (trimmed.empty()) return true;
    std::string lower = common::to_lower(trimmed);
    for (std::string_view ext : {".pdf", ".indd", ".pmd", ".qxd"})
        if (ends_with(lower, ext)) return true;
    // A title with a space passes here; the tests below are for single words such as "ch01" or
    // "1984".
    if (trimmed.find(' ') != std::string_view::npos) return false;
    bool letter = false, digit = false, all_digits = true;
    for (char c : trimmed) {
        letter = letter || is_ascii_letter(c);
        digit = digit || is_ascii_digit(c);
        all_digits = all_digits && is_ascii_digit(c);
    }
    if (trimmed.size() <= 16 && letter && digit) return true;
    return all_digits;
}

// Expects a trimmed, lower-case line and compares it whole.
bool is_contents_heading(std::string_view line) {
    static constexpr std::array<std::string_view, 13> kContentsHeadings = {
        "contents",  "table of contents", "brief contents",      "detailed contents",
        "contenido", "contenidos",        "índice",              "tabla de contenidos",
        "sommaire",  "table des matières", "अनुक्रमणिका", "विषय सूची",
        "विषय-सूची",
    };
    return std::find(kContentsHeadings.begin(), kContentsHeadings.end(), line) != kContentsHeadings.end();
}

// Expects a single lower-case word with its trailing punctuation already removed.
bool is_section_keyword(std::string_view word) {
    static constexpr std::array<std::string_view, 18> kSectionKeywords = {
        "unit",   "part",    "module",  "lesson", "chapter", "section", "unidad", "parte", "lección",
        "sección", "capítulo", "unité", "partie", "leçon",   "chapitre", "पाठ",   "इकाई", "अध्याय",
    };
    return std::find(kSectionKeywords.begin(), kSectionKeywords.end(), word) != kSectionKeywords.end();
}

std::optional<std::vector<common::OutlineSection>> printed_contents_sections(const std::vector<std::string>& pages,
                                                                             std::size_t page_count) {
    auto contents_page = find_contents_page(pages);
    if (!contents_page) return std::nullopt;
    const std::size_t c = *contents_page;

    std::vector<ContentsEntry> entries;
    int empty_run = 0;
    for (std::size_t i = c; i < pages.size() && i < c + kContentsReadPages; ++i) {
        std::size_t before = entries.size();
        for (std::string_view line : section_text::split_lines(pages[i]))
            if (auto entry = read_contents_line(line)) entries.push_back(std::move(*entry));
        // The contents page may hold little but the heading, so it does not count towards the two
        // pages in a row without entries that end the reading.
        if (i == c) continue;
        if (entries.size() == before) {
            if (++empty_run == 2) break;
        } else {
            empty_run = 0;
        }
    }
    if (entries.size() < 2) return std::nullopt;

    // The same form as search_key, lower case with single spaces, so a title broken over two lines
    // of a page is still found.
    std::vector<std::string> page_keys;
    page_keys.reserve(pages.size());
    for (const std::string& page : pages)
        page_keys.push_back(common::to_lower(section_text::join_words(common::split_unicode_whitespace(page))));

    // Offset votes: physical page minus printed page, for every body page
    // that mentions an entry's title.
    std::map<std::int64_t, std::size_t> votes;
    std::vector<std::optional<std::size_t>> found(entries.size());
    std::vector<bool> overflow(entries.size(), false);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        std::string key = search_key(entries[e].title);
        // A very short key would turn up on too many pages. Its entry casts no vote, but a numeric
        // page can still be placed by the offset the others agree on.
        if (key.size() < 5) continue;
        auto number = parse_page_number(entries[e].token);
        if (number && *number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            overflow[e] = true;
            continue;
        }
        for (std::size_t i = c + 1; i < pages.size(); ++i) {
            if (page_keys[i].find(key) == std::string::npos) continue;
            std::size_t physical = i + 1;
            if (number) {
                // A title printed for page 1 and found on physical page 13 votes for 12, as does
                // one printed for 15 and found on 27. One entry gives a different offset on each
                // page, so two equal votes come from two entries.
                votes[static_cast<std::int64_t>(physical) - static_cast<std::int64_t>(*number)]++;
            } else {
                // A roman page number takes no part in the offset; the first later page that
                // mentions the title is taken as the start.
                found[e] = physical;
                break;
            }
        }
    }

    std::optional<std::int64_t> offset;
    std::size_t best = 0;
    for (auto [value, count] : votes) {
        // On a tie the smaller offset stays, since the map is walked in ascending order.
        if (count > best) {
            best = count;
            offset = value;
        }
    }
    // A single match may be chance. Without an offset, the entries with numeric pages get no page
    // below and are left out.
    if (best < 2) offset.reset();

    std::vector<SectionStart> starts;
    for (std::size_t e = 0; e < entries.size(); ++e) {
        if (overflow[e]) continue;
        std::optional<std::size_t> page;
        auto number = parse_page_number(entries[e].token);
        if (number && offset) {
            std::int64_t resolved = 0;
            // Printed page 15 with offset 12 becomes 27; a sum that overflows or falls below 1
            // leaves the entry without a page.
            if (!__builtin_add_overflow(static_cast<std::int64_t>(*number), *offset, &resolved) && resolved >= 1)
                page = static_cast<std::size_t>(resolved);
        } else if (found[e]) {
            page = found[e];
        }
        // A start outside the book is left out rather than moved to its edge.
        if (!page || *page < 1 || *page > page_count) continue;
        starts.push_back(SectionStart{entries[e].kind, entries[e].title, *page});
    }
    sort_section_starts(starts);
    if (starts.empty()) return std::nullopt;
    return finish_sections(starts, page_count);
}

}  // namespace ingest
