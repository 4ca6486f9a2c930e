/*
 * Judges from page texts and the book outline which pages are lessons, where the first lesson
 * begins and how pages are divided into spans. Front matter is recognised by a page's first line,
 * by publishing phrases or by the outline section around it, and the page, range and section
 * checks build on that one decision. The search for a start goes from the outline to weaker signs
 * in the text. Apart from one overload that loads sections from the store, the functions work on
 * their arguments alone. Pages are taken in the order given, which has to be ascending for the
 * spans to make sense.
 */
#include "narration/lesson_source.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <set>
#include <string>

#include <fmt/format.h>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "store/store.h"

namespace runtime::narration {

namespace {

constexpr std::array<std::string_view, 4> kExerciseHeadings = {"exercises", "exercise", "review questions",
                                                               "practice questions"};
// Entries have to be lower case, because they are searched for in lower-cased page text.
constexpr std::array<std::string_view, 10> kFrontMatterPhrases = {
    "copyright",   "all rights reserved", "isbn",            "published by", "first published",
    "free distribution", "printed at",     "publication", "no part of this", "printed in"};
constexpr std::array<std::string_view, 15> kFrontMatterTitles = {
    "preface",           "foreword",           "reviewers",           "copyright",
    "contributors",      "about openstax",     "acknowledgments",     "acknowledgements",
    "about the author",  "student resources",  "about the authors",   "author biographies",
    "instructor resources", "about the contributors", "contributor biographies"};
// These are compared as prefixes: "acknowledg" covers both spellings of the heading, and the space
// in "about " keeps longer words such as "aboutness" out.
constexpr std::array<std::string_view, 16> kNonLessonPrefixes = {
    "contents", "table of contents", "brief contents", "detailed contents", "preface", "foreword",
    "acknowledg", "copyright", "about ",  "contributor", "reviewer", "dedication",
    "title page", "cover",    "index",    "glossary"};

constexpr size_t kFrontMatterMaxWords = 900;
constexpr std::int64_t kFrontMatterPhrasePages = 16;
constexpr size_t kFirstLessonPages = 15;
constexpr size_t kNumberedUnitPages = 80;
constexpr size_t kNumberedUnitLines = 8;
constexpr size_t kChapterOnePages = 45;
constexpr size_t kChapterNumberLines = 6;
constexpr size_t kSliceLength = 5;
constexpr size_t kGroupMaxPages = 10;
constexpr size_t kGroupMaxChars = 12000;

// The whole text lower-cased by ICU (full mappings, final sigma included).
std::string full_lower(std::string_view text) {
    // ICU takes 32-bit lengths. Stopping at half the range keeps the casts below valid and leaves
    // room for the 16 extra bytes.
    if (text.size() > INT32_MAX / 2) return common::to_lower(text);
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) return common::to_lower(text);
    // Lower-casing can lengthen the UTF-8 text, so there is a little slack to make a second pass
    // rare.
    std::string out(text.size() + 16, '\0');
    int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                          static_cast<int32_t>(text.size()), &status);
    // On overflow ICU reports the full length needed, so one retry with exactly that size is
    // enough. The status must be reset first, because ICU functions return at once when handed a
    // failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.resize(static_cast<size_t>(length));
        length = ucasemap_utf8ToLower(map, out.data(), length, text.data(), static_cast<int32_t>(text.size()),
                                      &status);
    }
    // Closed before the status is examined, so the failure path does not leak the map.
    ucasemap_close(map);
    // Output that fills the buffer exactly yields a "not terminated" warning, which U_FAILURE does
    // not count as an error; the length is used here, not a terminator.
    if (U_FAILURE(status)) return common::to_lower(text);
    out.resize(static_cast<size_t>(length));
    return out;
}

size_t page_word_count(std::string_view text) { return common::split_unicode_whitespace(text).size(); }

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::ranges::any_of(prefixes, [&](std::string_view p) { return text.starts_with(p); });
}

// Split at line feeds; a carriage return before a line feed goes with it and
// a final line feed does not start another line.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // For example "a\r\n\nb\n" gives "a", an empty line and "b". The lines are views into `text`,
    // so it must outlive them.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

bool is_blank_text(std::string_view line) { return common::trim_unicode_whitespace(line).empty(); }

std::optional<std::string_view> first_non_blank_line(std::string_view text) {
    for (std::string_view line : text_lines(text))
        if (!is_blank_text(line)) return line;
    return std::nullopt;
}

// The limit counts the lines kept, so blank lines at the top of a page do not use it up.
std::vector<std::string_view> non_blank_lines(std::string_view text, size_t limit) {
    std::vector<std::string_view> out;
    for (std::string_view line : text_lines(text)) {
        if (out.size() == limit) break;
        if (!is_blank_text(line)) out.push_back(line);
    }
    return out;
}

// The character that ends just before byte `at`.
char32_t char_before(std::string_view text, size_t at) {
    // Requires `at` above zero. UTF-8 continuation bytes have the form 10xxxxxx, so the loop below
    // steps back over them to the character's first byte.
    size_t start = at - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return common::next_code_point(text, start);
}

// Tells a real exercise section from the mere word: it must stand alone and lead into a numbered
// list. "Exercises:\n1. Solve" passes, while "these exercises help" fails because no "1." or "1)"
// follows.
bool is_exercise_heading_at(std::string_view lowered, size_t at, size_t length) {
    if (at > 0 && common::is_alphanumeric(char_before(lowered, at))) return false;
    size_t after = at + length;
    if (after < lowered.size()) {
        size_t pos = after;
        // This also rejects "exercise" found inside "exercises", where the next character is a
        // letter.
        if (common::is_alphabetic(common::next_code_point(lowered, pos))) return false;
    }
    while (after < lowered.size()) {
        // Decoding advances a copy, so `after` still points at the first character that is neither
        // a colon nor whitespace when the loop stops.
        size_t next = after;
        char32_t c = common::next_code_point(lowered, next);
        if (c != U':' && !common::is_unicode_whitespace(c)) break;
        after = next;
    }
    std::string_view rest = lowered.substr(after);
    return rest.starts_with("1.") || rest.starts_with("1)");
}

// A decimal that fits 32 bits, with an optional leading "+".
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // Only one sign was removed, so "++1" fails here, as do "-1" and an empty string.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // 4294967295 is the largest value accepted; 4294967296 makes from_chars report an out-of-range
    // error, which gives none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool encloses(const common::OutlineSection& section, std::int64_t ordinal) {
    // A negative ordinal would turn into a huge unsigned number in the cast below, so it is ruled
    // out first.
    if (ordinal < 0) return false;
    auto page = static_cast<std::uint64_t>(ordinal);
    return section.start_page <= page && page <= section.end_page;
}

// Works by whole characters, so a multi-byte dash or quotation mark is removed completely. "(Unit"
// becomes "Unit", "1.2." becomes "1.2" and a lone "-" becomes empty.
std::string_view trim_non_alphanumeric(std::string_view word) {
    size_t start = 0;
    while (start < word.size()) {
        size_t next = start;
        if (common::is_alphanumeric(common::next_code_point(word, next))) break;
        start = next;
    }
    size_t end = word.size();
    while (end > start) {
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(word[begin]) & 0xC0) == 0x80) --begin;
        size_t pos = begin;
        if (common::is_alphanumeric(common::next_code_point(word, pos))) break;
        end = begin;
    }
    return word.substr(start, end - start);
}

// Counts matches that do not overlap. The needle must not be empty: the search position would then
// never advance.
size_t count_occurrences(std::string_view text, std::string_view needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Digits and marks are allowed but do not suffice: "A1" passes, "12" does not. Letters of scripts
// without case pass too, since they are alphabetic and not lower case.
bool has_letter_and_no_lowercase(std::string_view word) {
    bool letter = false;
    for (size_t pos = 0; pos < word.size();) {
        char32_t c = common::next_code_point(word, pos);
        if (common::is_lowercase(c)) return false;
        if (common::is_alphabetic(c)) letter = true;
    }
    return letter;
}

bool in_range(const store::PageRecord& page, std::int64_t lo, std::int64_t hi) {
    return page.ordinal >= lo && page.ordinal <= hi;
}

// Outline lessons: the first chapter or lesson section with a real title.
std::optional<std::int64_t> outline_lesson_start(const std::vector<common::OutlineSection>& sections) {
    for (const auto& section : sections) {
        if (section.start_page == 0) continue;
        std::string title = common::ascii_lower(common::trim_unicode_whitespace(section.title));
        // Either the kind or the title is enough, so a section of another kind called "Chapter 2"
        // still qualifies.
        bool lesson = common::ascii_iequals(section.kind, "lesson") || common::ascii_iequals(section.kind, "chapter") ||
                      title.starts_with("chapter ") || title.starts_with("lesson ");
        // A title of the form "Page 12" is refused even when the outline marks the section as a
        // chapter or lesson.
        if (!lesson || title.starts_with("page ")) continue;
        if (is_non_lesson_heading(section.title) || looks_like_file_name(section.title)) continue;
        return static_cast<std::int64_t>(section.start_page);
    }
    return std::nullopt;
}

// A page with a line "Unit 1", "Lesson one", ... near its top that is not a
// contents page listing many of them.
std::optional<std::int64_t> numbered_unit_start(const std::vector<store::PageRecord>& pages) {
    // The bound counts positions in the vector, not page ordinals.
    for (size_t i = 0; i < pages.size() && i < kNumberedUnitPages; ++i) {
        std::string_view t = common::trim_unicode_whitespace(pages[i].text);
        std::string l = full_lower(t);
        auto heading = first_non_blank_line(l);
        if ((heading && is_non_lesson_heading(*heading)) || has_front_matter_phrase(t)) continue;
        bool found = false;
        for (std::string_view line : non_blank_lines(t, kNumberedUnitLines)) {
            // Marks around a word ("- Unit 1 -") are no words of their own.
            std::vector<std::string_view> words;
            for (std::string_view word : common::split_unicode_whitespace(line))
                if (auto stripped = trim_non_alphanumeric(word); !stripped.empty()) words.push_back(stripped);
            if (words.size() < 2) continue;
            std::string_view first = words[0];
            std::string_view second = words[1];
            bool unit = common::ascii_iequals(first, "unit") || common::ascii_iequals(first, "lesson") ||
                        common::ascii_iequals(first, "chapter");
            // Punctuation was stripped above, so "Unit 1:" matches, while "Unit 10" does not
            // because the second word must equal "1".
            if (unit && (second == "1" || common::ascii_iequals(second, "one"))) {
                found = true;
                break;
            }
        }
        if (!found) continue;
        // The heading itself normally accounts for one mention. A second anywhere on the page
        // makes it look like a contents list, so the search moves on to the next page.
        size_t mentions = count_occurrences(l, "chapter ") + count_occurrences(l, "lesson ") + count_occurrences(l, "unit ");
        if (mentions < 2) return pages[i].ordinal;
    }
    return std::nullopt;
}

// A page opening with "Chapter 1" or "Unit 1" among the first pages.
std::optional<std::int64_t> chapter_one_text_start(const std::vector<store::PageRecord>& pages) {
    for (size_t i = 0; i < pages.size() && i < kChapterOnePages; ++i) {
        std::string_view t = common::trim_unicode_whitespace(pages[i].text);
        // Pages under 20 words are too thin to judge and are passed over without ending the
        // search.
        if (page_word_count(t) < 20 || has_front_matter_phrase(t)) continue;
        std::string l = full_lower(t);
        auto lines = text_lines(l);
        if (!lines.empty() && is_non_lesson_heading(lines.front())) continue;
        if (starts_with_any(l, {"table of contents", "contents", "preface", "foreword", "acknowledg"})) continue;
        // The space or colon after the digit keeps "chapter 10" from matching.
        if (starts_with_any(l, {"chapter 1 ", "chapter 1:", "chapter one", "unit 1 ", "unit 1:"})) {
            // A match on page 1 ends the search with no result; later pages are not tried.
            if (pages[i].ordinal > 1) return pages[i].ordinal;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

// Returns a view of the text before the exercise heading, or the whole text when there is none. It
// points into the caller's buffer.
std::string_view strip_exercise_section(std::string_view text) {
    // ASCII lower-casing keeps the byte count, so an offset found here is valid in `text`.
    // full_lower may change lengths and would put the cut in the wrong place.
    const std::string lowered = common::ascii_lower(text);
    for (std::string_view heading : kExerciseHeadings) {
        // A rejected occurrence does not end the search: it resumes one byte further on.
        for (size_t at = lowered.find(heading); at != std::string::npos; at = lowered.find(heading, at + 1)) {
            if (is_exercise_heading_at(lowered, at, heading.size())) return text.substr(0, at);
        }
    }
    return text;
}

// A page that consists only of exercises counts as unreadable, because nothing remains in front of
// the heading.
bool is_readable_page_text(std::string_view text) {
    return !common::trim_unicode_whitespace(strip_exercise_section(text)).empty();
}

bool has_front_matter_phrase(std::string_view text) {
    const std::string lowered = full_lower(text);
    size_t found = std::ranges::count_if(kFrontMatterPhrases, [&](std::string_view p) {
        return lowered.find(p) != std::string::npos;
    });
    return found >= 2 && page_word_count(text) < kFrontMatterMaxWords;
}

// The whole title must match: "Preface" does, "Preface to the second edition" does not.
// is_non_lesson_heading is broader and accepts both.
bool is_front_matter_title(std::string_view title) {
    const std::string lowered = common::ascii_lower(common::trim_unicode_whitespace(title));
    return std::ranges::find(kFrontMatterTitles, lowered) != kFrontMatterTitles.end();
}

bool page_is_front_matter(const store::PageRecord& page, const std::vector<common::OutlineSection>& sections) {
    auto line = first_non_blank_line(page.text);
    if (line && is_front_matter_title(*line)) return true;
    if (page.ordinal < kFrontMatterPhrasePages && has_front_matter_phrase(page.text)) return true;
    const common::OutlineSection* narrowest = nullptr;
    for (const auto& section : sections) {
        if (!encloses(section, page.ordinal)) continue;
        // The innermost section decides: for page 5, a part spanning 5 to 6 wins over a chapter
        // spanning 1 to 20. On equal widths the earlier section stays. Both widths are free of
        // unsigned wrap, because encloses has shown start <= page <= end.
        if (narrowest == nullptr ||
            section.end_page - section.start_page < narrowest->end_page - narrowest->start_page)
            narrowest = &section;
    }
    return narrowest != nullptr && is_front_matter_title(narrowest->title);
}

bool page_is_front_matter(store::Store& store, std::int64_t book_id, const store::PageRecord& page) {
    auto sections = store.sections(book_id);
    // If the sections cannot be loaded, the page is judged by its text alone and the store error
    // is not reported.
    return page_is_front_matter(page, sections ? *sections : std::vector<common::OutlineSection>{});
}

bool is_lesson_page(const store::PageRecord& page, const std::vector<common::OutlineSection>& sections) {
    return is_readable_page_text(page.text) && !page_is_front_matter(page, sections);
}

// True only when the range has at least one readable page and all its readable pages are front
// matter. Unreadable pages do not count either way, so a range of blank pages gives false.
bool is_front_matter_range(const std::vector<store::PageRecord>& pages,
                           const std::vector<common::OutlineSection>& sections, std::int64_t first,
                           std::int64_t last) {
    bool readable = false;
    for (const store::PageRecord& page : pages) {
        if (page.ordinal < first || page.ordinal > last || !is_readable_page_text(page.text)) continue;
        if (!page_is_front_matter(page, sections)) return false;
        readable = true;
    }
    return readable;
}

// The pages are asked first. If they do not settle it, the title of the chapter holding the
// section does, so a part under "Preface" counts even when its own pages look ordinary.
bool is_front_matter_section(const std::vector<store::PageRecord>& pages,
                             const std::vector<common::OutlineSection>& sections, std::size_t index) {
    if (index >= sections.size()) return false;
    const common::OutlineSection& section = sections[index];
    if (is_front_matter_range(pages, sections, static_cast<std::int64_t>(section.start_page),
                              static_cast<std::int64_t>(section.end_page)))
        return true;
    // Visits `index` down to 0: the test compares before it decrements, so the unsigned counter
    // stops correctly after 0.
    for (std::size_t at = index + 1; at-- > 0;) {
        const common::OutlineSection& chapter = sections[at];
        if (!common::ascii_iequals(chapter.kind, "chapter")) continue;
        // A part lies within its chapter; a chapter whose pages end before
        // it is not the one it belongs to.
        const bool holds =
            at == index || (chapter.start_page <= section.start_page && section.end_page <= chapter.end_page);
        // Only the nearest chapter at or before the section is considered. If it does not hold the
        // section, the answer is false and earlier chapters are not tried.
        return holds && is_front_matter_title(chapter.title);
    }
    return false;
}

std::string front_matter_not_taught(std::int64_t first, std::int64_t last) {
    const std::string pages =
        first == last ? fmt::format("Page {} is", first) : fmt::format("Pages {}\u2013{} are", first, last);
    return pages + " front matter, such as a preface or contents, which is not taught as a lesson. Choose a chapter "
                   "after it.";
}

bool is_non_lesson_heading(std::string_view title) {
    const std::string lowered = common::ascii_lower(common::trim_unicode_whitespace(title));
    return std::ranges::any_of(kNonLessonPrefixes, [&](std::string_view p) { return lowered.starts_with(p); });
}

// A title is taken for a file name when it ends in ".pdf", or when it is one unbroken word of
// ASCII letters, digits, hyphens and underscores with at least one digit. "calc-2e_final"
// qualifies; "Algebra" has no digit and "Unit 1" has a space.
bool looks_like_file_name(std::string_view title) {
    const std::string lowered = full_lower(common::trim_unicode_whitespace(title));
    if (lowered.ends_with(".pdf")) return true;
    for (size_t pos = 0; pos < lowered.size();) {
        if (common::is_unicode_whitespace(common::next_code_point(lowered, pos))) return false;
    }
    bool digit = false;
    for (char c : lowered) {
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool number = c >= '0' && c <= '9';
        // The loop goes byte by byte, so any non-ASCII character also ends here with false.
        if (!letter && !number && c != '-' && c != '_') return false;
        digit = digit || number;
    }
    return digit;
}

// Accepts a first chapter only near the front, either as the first substantial page or after an
// introduction, preface or foreword has been seen.
std::optional<std::int64_t> first_lesson_page(const std::vector<store::PageRecord>& pages) {
    bool introduction_seen = false;
    for (size_t i = 0; i < pages.size() && i < kFirstLessonPages; ++i) {
        std::string_view t = common::trim_unicode_whitespace(pages[i].text);
        auto words = common::split_unicode_whitespace(t);
        if (words.size() < 20 || has_front_matter_phrase(t)) continue;
        std::string l = full_lower(t);
        bool chapter_one = starts_with_any(l, {"chapter 1 ", "chapter 1:", "chapter one ", "chapter one:"});
        // Catches openings such as "1. BASIC CONCEPTS". The indexes are valid because pages with
        // fewer than 20 words were skipped above.
        bool numbered_title = words[0] == "1." && has_letter_and_no_lowercase(words[1]) &&
                              has_letter_and_no_lowercase(words[2]);
        if (words.size() >= 40 && (chapter_one || numbered_title)) return pages[i].ordinal;
        if (starts_with_any(l, {"introduction", "preface", "foreword"})) {
            introduction_seen = true;
            continue;
        }
        // Ordinary text before any introduction ends the search. Once one has been seen, such
        // pages are passed over as its continuation.
        if (!introduction_seen) return std::nullopt;
    }
    return std::nullopt;
}

// Goes from the strongest evidence to the weakest: chapters or lessons in the outline, a "Unit 1"
// line on a page, any other outline section, then a page that opens with chapter one.
std::optional<std::int64_t> first_lesson_start(const std::vector<store::PageRecord>& pages,
                                               const std::vector<common::OutlineSection>& sections) {
    if (auto start = outline_lesson_start(sections)) return start;
    if (auto start = numbered_unit_start(pages)) return start;
    for (const auto& section : sections) {
        if (section.start_page == 0 || is_non_lesson_heading(section.title)) continue;
        // Only the first acceptable section is considered. If it starts on page 1 it says nothing
        // about where front matter ends, so the loop stops and the page texts decide.
        if (section.start_page != 1) return static_cast<std::int64_t>(section.start_page);
        break;
    }
    return chapter_one_text_start(pages);
}

// Counts the pages present, not their ordinals: pages 1, 2, 4, 5, 8 and 9 give the spans 1 to 8
// and 9 to 9. The last slice may be shorter than five.
std::vector<PageSpan> five_page_slices(const std::vector<store::PageRecord>& pages,
                                       std::optional<PageSpan> range) {
    std::vector<PageSpan> slices;
    size_t in_slice = 0;
    for (const auto& page : pages) {
        if (range && !in_range(page, range->first, range->last)) continue;
        if (in_slice == 0) slices.push_back({page.ordinal, page.ordinal});
        slices.back().last = page.ordinal;
        // Wraps to 0 after the fifth page, which makes the next accepted page open a new slice.
        in_slice = (in_slice + 1) % kSliceLength;
    }
    return slices;
}

std::vector<PageSpan> concept_groups(const std::vector<store::PageRecord>& pages,
                                     const std::vector<common::OutlineSection>& sections,
                                     std::optional<PageSpan> range) {
    std::int64_t lo = range ? range->first : 1;
    // Taking the last element as the highest ordinal relies on `pages` being sorted; an empty
    // vector gives an empty range.
    std::int64_t hi = range ? range->last : (pages.empty() ? 0 : pages.back().ordinal);

    std::vector<std::int64_t> starts;
    for (const auto& section : sections) {
        if (section.kind == "chapter" && !is_non_lesson_heading(section.title) && !looks_like_file_name(section.title))
            starts.push_back(static_cast<std::int64_t>(section.start_page));
    }
    // Page texts are consulted only when the outline offers no chapter. The set keeps the first
    // page of each chapter number, so a "Chapter 3" header repeated on later pages does not start
    // new groups.
    if (starts.empty()) {
        std::set<std::uint32_t> seen;
        for (const auto& page : pages) {
            auto number = page_chapter_number(page.text);
            if (number && seen.insert(*number).second) starts.push_back(page.ordinal);
        }
    }
    // binary_search below needs the starts in order, and lo is moved to the first of them.
    std::ranges::sort(starts);
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    // A range from page 1 skips what lies before the first chapter, even when the caller gave that
    // range. The check against `hi` prevents the skip from leaving no pages at all.
    if (lo == 1 && !starts.empty() && starts.front() <= hi) lo = starts.front();

    std::vector<PageSpan> groups;
    size_t group_pages = 0;
    size_t group_chars = 0;
    for (const auto& page : pages) {
        if (!in_range(page, lo, hi)) continue;
        size_t chars = common::count_chars(page.text);
        // The size is tested before the page is added: a group of 9000 characters followed by a
        // page of 4000 would reach 13000, so that page opens a new group. A single page above
        // 12000 therefore still forms a group of its own. Testing for emptiness first ensures that
        // back() below has an element.
        bool opens = groups.empty() || std::ranges::binary_search(starts, page.ordinal) ||
                     group_pages == kGroupMaxPages || group_chars + chars > kGroupMaxChars;
        if (opens) {
            groups.push_back({page.ordinal, page.ordinal});
            group_pages = 0;
            group_chars = 0;
        }
        groups.back().last = page.ordinal;
        ++group_pages;
        group_chars += chars;
    }
    return groups;
}

// Tries two layouts: a line such as "Chapter 3." near the top, then a bare "CHAPTER" line with the
// number on the line below.
std::optional<std::uint32_t> page_chapter_number(std::string_view text) {
    for (std::string_view line : non_blank_lines(text, kChapterNumberLines)) {
        auto words = common::split_unicode_whitespace(line);
        // Exactly two words are required, so running text such as "Chapter 3 explains" is not
        // taken for a heading.
        if (words.size() != 2 || !common::ascii_iequals(words[0], "chapter")) continue;
        std::string_view number = words[1];
        while (number.ends_with('.')) number.remove_suffix(1);
        if (auto value = parse_u32(number)) return value;
    }

    const auto lines = text_lines(text);
    auto has_numbered_section = [&](std::uint32_t chapter) {
        const std::string prefix = fmt::format("{}.", chapter);
        return std::ranges::any_of(lines, [&](std::string_view line) {
            // For chapter 3 this accepts a line "3.1" but neither "3." alone nor "3.1.2", whose
            // second dot is not a digit.
            if (!line.starts_with(prefix) || line.size() == prefix.size()) return false;
            return std::ranges::all_of(line.substr(prefix.size()), [](char c) { return c >= '0' && c <= '9'; });
        });
    };
    // Written as i + 1 < size so that an empty page does not wrap the unsigned bound; it also
    // ensures that the next line exists.
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != "CHAPTER") continue;
        auto number = parse_u32(lines[i + 1]);
        // The number alone is weak evidence, so a section line of the same chapter must appear
        // somewhere on the page before it is believed.
        if (number && has_numbered_section(*number)) return number;
    }
    return std::nullopt;
}

}  // namespace runtime::narration
