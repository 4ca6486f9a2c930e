/*
 * Finds lessons a book numbers in its text, such as "3.2 Forces in Balance", and merges them into
 * sections already known. read_lesson_page looks at one page alone and keeps its word list and
 * heading candidates; with_lessons_from_pages then groups the candidates by chapter number, drops
 * doubtful groups, settles where each chapter starts, and picks a page and a title for each
 * lesson. with_numbered_lessons runs both steps, the first on several threads, and
 * detect_sections_from_pages supplies the sections to start from. The words are views, so the page
 * texts must outlive the LessonPage values.
 */
#include "ingest/numbered_lessons.h"
#include "ingest/internal/lesson_pages.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "ingest/internal/headings.h"
#include "ingest/internal/section_text.h"
#include "ingest/internal/import_threads.h"
#include "ingest/sections.h"

namespace ingest {
namespace {

using section_text::has_ascii_digit;
using common::is_ascii_digit;
using section_text::join_words;
using Words = std::vector<std::string_view>;

// Keeps out many decimals in running text: "9.81" has minor 81 and is no lesson.
constexpr unsigned kMaxMinor = 30;
constexpr std::size_t kMaxTitleWords = 12;
// Used twice: for how many words a title in a script without case may take, and for cutting a
// mixed-case title that ended at no clear bound.
constexpr std::size_t kMaxCaselessWords = 6;
constexpr std::size_t kQuestionWords = 9;
// A dot leader (". . . ." or "......") leads a listing's entry to its page
// number; a page with this many of them lists tables, figures or contents.
constexpr std::size_t kLeaderDots = 5;
constexpr std::size_t kLeadersOfAListing = 3;

bool in_list(std::string_view word, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// A number after one of these is a mention, as in "Fig. 3.2" or "Sections 3.1 and 3.2", not a
// heading.
bool is_reference_word(std::string_view w) {
    return in_list(w, {"eq", "eq.", "fig", "fig.", "see", "box", "and", "table", "figure", "section", "sections",
                       "example", "equation", "exercise"});
}
bool is_question_opener(std::string_view w) {
    return in_list(w, {"do", "is", "how", "why", "are", "can", "what", "where"});
}
bool is_connector(std::string_view w) {
    return in_list(w, {"a", "of", "in", "an", "to", "on", "or", "as", "by", "at", "and", "the", "for", "with", "from",
                       "their"});
}
// Words that tend to open the sentence after a heading; capitalised there, they get taken into the
// title.
bool is_dangling(std::string_view w) {
    return in_list(w, {"a", "it", "in", "we", "as", "how", "you", "the", "all", "when", "this", "some", "they", "most",
                       "these", "there"});
}

bool is_caseless_letter(char32_t c) {
    return common::is_alphabetic(c) && !common::is_uppercase(c) && !common::is_lowercase(c);
}

char32_t first_char(std::string_view word) {
    size_t pos = 0;
    return word.empty() ? 0 : common::next_code_point(word, pos);
}

bool has_lower_letter(std::string_view text) {
    for (size_t pos = 0; pos < text.size();)
        if (common::is_lowercase(common::next_code_point(text, pos))) return true;
    return false;
}

struct LetterCount {
    std::size_t letters = 0;
    std::size_t upper = 0;
};
LetterCount count_lesson_letters(std::string_view text) {
    LetterCount count;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = common::next_code_point(text, pos);
        if (!common::is_alphabetic(c)) continue;
        ++count.letters;
        if (common::is_uppercase(c)) ++count.upper;
    }
    return count;
}

// Upper-cases the first character of an already lower-cased word.
std::string capitalise(std::string_view word) {
    if (word.empty()) return {};
    size_t pos = 0;
    char32_t c = common::next_code_point(word, pos);
    std::string out;
    common::append_utf8(out, common::simple_uppercase(c));
    out.append(word.substr(pos));
    return out;
}

// Reads the digits at the front and ignores what follows; none when there are none or the value
// does not fit.
std::optional<unsigned> parse_unsigned(std::string_view digits) {
    unsigned value = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr == digits.data()) return std::nullopt;
    return value;
}

bool is_one_or_two_digits(std::string_view part) {
    return (part.size() == 1 || part.size() == 2) && std::all_of(part.begin(), part.end(), is_ascii_digit);
}

// "3.2" or "12.10" (trailing dots allowed): major 1..99, minor 1..30.
std::optional<std::pair<unsigned, unsigned>> lesson_number(std::string_view word) {
    word = section_text::trim_end_chars(word, ".");
    size_t dot = word.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view major = word.substr(0, dot), minor = word.substr(dot + 1);
    // At most two digits on each side, so the parses below cannot fail. "3.2.1" leaves "2.1" after
    // its first dot and is refused.
    if (!is_one_or_two_digits(major) || !is_one_or_two_digits(minor)) return std::nullopt;
    unsigned a = *parse_unsigned(major), b = *parse_unsigned(minor);
    if (a == 0 || b < 1 || b > kMaxMinor) return std::nullopt;
    return std::pair{a, b};
}

// The word before a number, without surrounding punctuation: "(Table" -> "table".
std::string reference_candidate(std::string_view word) {
    std::string lower = common::to_lower(word);
    std::string_view view = lower;
    auto keep = [](char32_t c) { return common::is_alphabetic(c) || (c >= U'0' && c <= U'9') || c == U'.'; };
    while (!view.empty()) {
        size_t pos = 0;
        if (keep(common::next_code_point(view, pos))) break;
        view.remove_prefix(pos);
    }
    while (!view.empty()) {
        size_t start = common::floor_char_boundary(view, view.size() - 1);
        size_t pos = start;
        if (keep(common::next_code_point(view, pos))) break;
        view = view.substr(0, start);
    }
    return std::string(view);
}

bool ends_title(std::string_view word) {
    for (std::string_view end : {".", ":", "?", "\u0964", "\u0965"})
        if (word.ends_with(end)) return true;
    return false;
}

void drop_trailing_connectors(Words& words) {
    while (!words.empty() && is_connector(common::to_lower(words.back()))) words.pop_back();
}

// Tries to read a heading whose number is word i. Words are taken as long as they look like title
// words and the result is then trimmed, since the page is one run of words with no line ends to
// show where a heading stops.
std::optional<LessonHeading> read_occurrence(const Words& words, std::size_t i, std::size_t page) {
    auto number = lesson_number(words[i]);
    if (!number) return std::nullopt;
    if (i > 0 && is_reference_word(reference_candidate(words[i - 1]))) return std::nullopt;
    if (i + 1 >= words.size()) return std::nullopt;
    std::string_view first = words[i + 1];
    char32_t c = first_char(first);
    // A unit or plain prose after the number, as in "3.2 kg", begins in lower case and ends the
    // attempt.
    if (!common::is_uppercase(c) && !is_caseless_letter(c)) return std::nullopt;

    LessonHeading occ;
    occ.major = number->first;
    occ.minor = number->second;
    occ.page = page;
    occ.all_caps = is_all_caps(first);
    const bool caps = occ.all_caps;

    Words title;
    bool question = false;
    // Questions have lower-case words that the scan below would stop at: "What is a force?" would
    // come out as "What". If no "?" comes in time, the ordinary scan takes over.
    if (!caps && is_question_opener(common::to_lower(first))) {
        for (std::size_t k = i + 1; k < words.size() && k < i + 1 + kQuestionWords; ++k) {
            if (words[k].ends_with("?")) {
                title.assign(words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                             words.begin() + static_cast<std::ptrdiff_t>(k + 1));
                occ.bounded = true;
                question = true;
                break;
            }
        }
    }
    if (!question) {
        for (std::size_t k = i + 1; k < words.size() && title.size() < kMaxTitleWords; ++k) {
            std::string_view w = words[k];
            // Only these words set `bounded` in this scan; a title stopped by its own punctuation
            // or by an unfit word stays unbounded and is trimmed harder below.
            if (has_ascii_digit(w) || common::ascii_iequals(w, "unit") || common::ascii_iequals(w, "chapter")) {
                occ.bounded = true;
                break;
            }
            bool take = false;
            if (caps) {
                // Connectors must be in capitals here as well, so a lower-case "of" ends a title
                // in capitals.
                take = is_all_caps(w) || (is_connector(common::to_lower(w)) && !has_lower_letter(w));
            } else {
                char32_t lead = first_char(w);
                if (is_caseless_letter(lead))
                    take = title.size() < kMaxCaselessWords;
                else
                    take = common::is_uppercase(lead) || is_connector(common::to_lower(w)) || w.starts_with("(");
            }
            if (!take) break;
            title.push_back(w);
            if (ends_title(w)) break;
        }
    }

    drop_trailing_connectors(title);
    // An unbounded title may have caught the first word of the text after it: "Friction When"
    // loses "When", and "Friction Friction", where the sentence repeats the heading, loses the
    // second word. A title of one word is left alone.
    if (!occ.bounded && title.size() > 1) {
        std::string last = common::to_lower(title.back());
        if (is_dangling(last) || last == common::to_lower(title[title.size() - 2]))
            title.pop_back();
        else if (caps && !is_all_caps(title.back()))
            title.pop_back();
    }
    if (!occ.bounded && !caps && title.size() > kMaxCaselessWords) title.resize(kMaxCaselessWords);
    drop_trailing_connectors(title);

    std::string text = join_words(title);
    text.resize(section_text::trim_end_chars(text, ",.:").size());
    LetterCount count = count_lesson_letters(text);
    // Six capitals in ten letters are enough for recasing: "FORCES" becomes "Forces". The count is
    // taken before recasing, and fewer than three letters, as in "3.2 N", give no heading.
    if (count.letters > 0 && 10 * count.upper >= 6 * count.letters) text = title_case(text);
    if (count.letters < 3) return std::nullopt;
    occ.title = std::move(text);
    return occ;
}

// The chapter number a section's title carries: "Chapter 3 ..." or "3 ...".
std::optional<unsigned> chapter_number(const std::string& title) {
    std::string lower = common::to_lower(title);
    std::string_view view = lower;
    if (view.starts_with("chapter")) {
        view.remove_prefix(7);
        // Skips to the first digit after "chapter", whatever stands between; a title such as
        // "Chapter Three" has no digit and gives none.
        size_t digit = 0;
        while (digit < view.size() && !is_ascii_digit(view[digit])) ++digit;
        view.remove_prefix(digit);
    } else if (!section_text::starts_with_ascii_digit(view)) {
        return std::nullopt;
    }
    size_t len = 0;
    while (len < view.size() && is_ascii_digit(view[len])) ++len;
    if (len == 0) return std::nullopt;
    return parse_unsigned(view.substr(0, len));
}

// "Chapter 3: Forces and Motion" from a "Chapter 3 Forces and Motion" line
// anywhere in the book; a title in capitals only while nothing better is seen.
std::optional<std::string> chapter_title_from_text(const std::vector<LessonPage>& pages, unsigned major) {
    const std::string number = std::to_string(major);
    std::optional<std::string> found;
    for (const LessonPage& page : pages) {
        const Words& words = page.words;
        for (std::size_t k : page.chapter_words) {
            if (k + 2 >= words.size()) continue;
            if (section_text::trim_end_chars(words[k + 1], ":.") != number) continue;
            Words taken;
            for (std::size_t j = k + 2; j < words.size() && j < k + 2 + 8; ++j) {
                std::string_view w = section_text::trim_start_chars(words[j], ":");
                if (w.empty()) continue;
                if (has_ascii_digit(w) || common::ascii_iequals(w, "unit") || common::ascii_iequals(w, "chapter"))
                    break;
                if (common::is_uppercase(first_char(w)) || in_list(w, {"of", "in", "to", "and", "the", "for", "their"}))
                    taken.push_back(w);
                else
                    break;
            }
            while (!taken.empty() && common::is_lowercase(first_char(taken.back()))) taken.pop_back();
            if (taken.empty()) continue;
            bool mixed = std::any_of(taken.begin(), taken.end(), has_lower_letter);
            std::string joined;
            if (mixed) {
                joined = join_words(taken);
            } else {
                for (std::string_view w : taken) {
                    std::string lower = common::to_lower(w);
                    if (!joined.empty()) joined += ' ';
                    joined += in_list(lower, {"of", "in", "to"}) ? lower : capitalise(lower);
                }
            }
            std::string title = "Chapter " + number + ": " + joined;
            if (mixed) return title;
            if (!found) found = std::move(title);
        }
    }
    return found;
}

// "3. Forces and Motion" from the words between a "3" and the "3.1" after it.
std::optional<std::string> chapter_title_before_first_lesson(const Words& words, unsigned major) {
    const std::string number = std::to_string(major);
    const std::string first_lesson = number + ".1";
    for (std::size_t k = 0; k < words.size(); ++k) {
        // Only the first "3.1" on the page is tried. In "3 Forces and Motion 3.1" k is 4 and j
        // ends at 0, so three words lie between them and the title is "3. Forces and Motion".
        if (section_text::trim_end_chars(words[k], ".") != first_lesson) continue;
        for (std::size_t j = k; j-- > 0;) {
            std::string_view w = section_text::trim_end_chars(words[j], ".");
            // The number written twice without a space, "33" for chapter 3, is accepted too.
            if (w != number && w != number + number) continue;
            std::size_t between = k - j - 1;
            if (between < 1 || between > 10) return std::nullopt;
            Words middle(words.begin() + static_cast<std::ptrdiff_t>(j + 1),
                         words.begin() + static_cast<std::ptrdiff_t>(k));
            std::string joined = join_words(middle);
            if (count_lesson_letters(joined).letters == 0) return std::nullopt;
            return number + ". " + joined;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::size_t word_count(std::string_view text) { return common::split_unicode_whitespace(text).size(); }

bool is_dots(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c == '.'; });
}

std::size_t dot_leaders(const Words& words) {
    std::size_t leaders = 0;
    std::size_t dots = 0;
    for (std::string_view w : words) {
        // Dots may come as one word or as several: "......" counts 6 and ". . . . ." counts 5, and
        // either makes a leader once another word or the end of the page closes the run.
        if (is_dots(w)) {
            dots += w.size();
            continue;
        }
        if (dots >= kLeaderDots) ++leaders;
        dots = 0;
    }
    return leaders + (dots >= kLeaderDots ? 1 : 0);
}

// The chapter of the outline that holds `page` and carries no number of its
// own: a book's outline may name its chapters without numbering them.
const common::OutlineSection* unnumbered_chapter_holding(const std::vector<common::OutlineSection>& base,
                                                          std::size_t page) {
    for (const common::OutlineSection& s : base)
        if (s.kind == "chapter" && s.start_page <= page && page <= s.end_page && !chapter_number(s.title)) return &s;
    return nullptr;
}

}  // namespace

// Digits and punctuation are ignored, a letter without case makes the answer false, and two
// capitals are required, so "A" and "I" alone do not count.
bool is_all_caps(std::string_view word) {
    std::size_t letters = 0;
    for (size_t pos = 0; pos < word.size();) {
        char32_t c = common::next_code_point(word, pos);
        if (!common::is_alphabetic(c)) continue;
        if (!common::is_uppercase(c)) return false;
        ++letters;
    }
    return letters >= 2;
}

// "THE LAWS OF MOTION" becomes "The Laws of Motion": small words stay lower except in first place.
// The other words are lower-cased before their first letter is raised, so "DNA" comes out as
// "Dna".
std::string title_case(std::string_view text) {
    std::string out;
    bool first = true;
    for (std::string_view word : common::split_unicode_whitespace(text)) {
        std::string lower = common::to_lower(word);
        if (!first) out += ' ';
        if (!first && in_list(lower, {"a", "of", "in", "an", "to", "and", "the", "for", "their"}))
            out += lower;
        else
            out += capitalise(lower);
        first = false;
    }
    return out;
}

// Two chapter numbers on a page are allowed, since one chapter may end where the next begins. On a
// page taken for a listing only the headings are dropped: the words and "chapter" positions stay
// for the title searches.
LessonPage read_lesson_page(std::string_view text, std::size_t page) {
    LessonPage read{common::split_unicode_whitespace(text), {}, {}};
    std::vector<LessonHeading> on_page;
    std::set<unsigned> majors;
    for (std::size_t i = 0; i < read.words.size(); ++i) {
        if (common::ascii_iequals(read.words[i], "chapter")) read.chapter_words.push_back(i);
        if (auto occ = read_occurrence(read.words, i, page)) {
            majors.insert(occ->major);
            on_page.push_back(std::move(*occ));
        }
    }
    // Headings of several chapters on one page, or entries led by dots to
    // their page numbers: a contents listing or a list of tables.
    if (majors.size() <= 2 && dot_leaders(read.words) < kLeadersOfAListing) read.headings = std::move(on_page);
    return read;
}

namespace {

// Titles beginning "Page " go before anything else is decided, so they are missing from the result
// even when no lesson is found.
std::vector<common::OutlineSection> without_page_sections(const std::vector<common::OutlineSection>& base_in) {
    std::vector<common::OutlineSection> base;
    for (const common::OutlineSection& s : base_in)
        if (!s.title.starts_with("Page ")) base.push_back(s);
    return base;
}

bool has_lesson(const std::vector<common::OutlineSection>& sections) {
    return std::any_of(sections.begin(), sections.end(),
                       [](const common::OutlineSection& s) { return s.kind == "lesson"; });
}

}  // namespace

std::vector<common::OutlineSection> with_numbered_lessons(const std::vector<std::string>& pages, std::size_t page_count,
                                                          const std::vector<common::OutlineSection>& base_in) {
    std::vector<common::OutlineSection> base = without_page_sections(base_in);
    // Asked before the pages are read, to spare that work when the answer is already known;
    // with_lessons_from_pages asks again by itself.
    if (has_lesson(base) || pages.empty()) return base;
    // Each page's words and headings are its own: read on the machine's cores.
    std::vector<LessonPage> read(pages.size());
    // Each job writes to its own element of a vector that is already full size, so the threads
    // need no lock.
    for_each_job(pages.size(), kPagesPerWorker, "pdf-lessons",
                 [&](std::size_t p) { read[p] = read_lesson_page(pages[p], p + 1); });
    return with_lessons_from_pages(read, page_count, base_in);
}

// Returns `base_in` less its page sections, otherwise unchanged, when it already has lessons or
// too little is found; else all sections are worked out again with the new chapters and lessons
// among them.
std::vector<common::OutlineSection> with_lessons_from_pages(const std::vector<LessonPage>& pages,
                                                            std::size_t page_count,
                                                            const std::vector<common::OutlineSection>& base_in) {
    std::vector<common::OutlineSection> base = without_page_sections(base_in);
    if (has_lesson(base) || pages.empty()) return base;

    std::vector<LessonHeading> found;
    for (const LessonPage& page : pages) found.insert(found.end(), page.headings.begin(), page.headings.end());

    // Groups by major in finding order.
    std::vector<std::pair<unsigned, std::vector<LessonHeading>>> groups;
    for (LessonHeading& occ : found) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == occ.major; });
        if (it == groups.end()) {
            groups.push_back({occ.major, {}});
            it = groups.end() - 1;
        }
        it->second.push_back(std::move(occ));
    }
    auto has_minor = [](const std::vector<LessonHeading>& group, unsigned minor) {
        return std::any_of(group.begin(), group.end(), [&](const LessonHeading& o) { return o.minor == minor; });
    };
    std::size_t with_first = std::count_if(groups.begin(), groups.end(), [&](const auto& g) { return has_minor(g.second, 1); });
    std::map<unsigned, std::vector<LessonHeading>> kept;
    for (auto& [major, group] : groups) {
        // An x.1 marks a real numbering. When three or more chapters have one, it is enough; with
        // fewer, x.2 is needed too. With 1.1, 2.1, 3.1 and a stray 9.8 on the pages, chapter 9 is
        // dropped.
        bool keep = with_first > 2 ? has_minor(group, 1) : has_minor(group, 1) && has_minor(group, 2);
        if (keep) kept[major] = std::move(group);
    }
    if (kept.empty()) return base;

    std::map<unsigned, std::size_t> chapters;
    for (const common::OutlineSection& s : base) {
        if (s.kind != "chapter") continue;
        // try_emplace keeps the first section when two carry the same number.
        if (auto number = chapter_number(s.title)) chapters.try_emplace(*number, s.start_page);
    }

    std::vector<SectionStart> new_chapters;
    std::set<std::size_t> adopted;
    const bool outline_names_chapters =
        std::any_of(base.begin(), base.end(), [](const common::OutlineSection& s) { return s.kind == "chapter"; }) &&
        chapters.empty();
    for (const auto& [major, group] : kept) {
        if (chapters.contains(major)) continue;
        std::map<std::size_t, int> per_page;
        for (const LessonHeading& o : group) per_page[o.page]++;
        std::size_t first_page = per_page.begin()->first;
        // One heading alone may be a mention elsewhere in the book, so the first page with two is
        // preferred: with one on page 4 and two on page 40 the chapter starts at 40. Without such
        // a page the earliest stands.
        for (auto [page, count] : per_page) {
            if (count >= 2) {
                first_page = page;
                break;
            }
        }
        std::size_t floor = 1;
        bool any_below = false;
        // A chapter may not start before a lower-numbered one. `kept` is walked in rising order,
        // so chapters placed in earlier rounds are in this map too: with chapter 2 at page 30, a
        // chapter 3 first seen on page 25 starts at 30.
        for (auto [number, start] : chapters) {
            if (number >= major) continue;
            floor = any_below ? std::max(floor, start) : start;
            any_below = true;
        }
        std::size_t start = std::max(first_page, floor);
        // Chapters named without any numbers (a manual's outline) stand as
        // they are: a number takes the one holding its lessons, or is passed over.
        if (outline_names_chapters) {
            const common::OutlineSection* held = unnumbered_chapter_holding(base, start);
            // A named chapter goes to the first number that claims its start page; a later number
            // falling there gets no entry in `chapters`, and its lessons are left out below.
            if (held && adopted.insert(held->start_page).second) chapters[major] = held->start_page;
            continue;
        }
        chapters[major] = start;

        std::optional<std::string> title = chapter_title_from_text(pages, major);
        if (!title && start >= 1 && start <= pages.size())
            title = chapter_title_before_first_lesson(pages[start - 1].words, major);
        if (!title) title = "Chapter " + std::to_string(major);
        new_chapters.push_back(SectionStart{"chapter", std::move(*title), start});
    }

    std::vector<std::pair<std::size_t, unsigned>> pairs;
    for (auto [number, start] : chapters) pairs.push_back({start, number});
    // In page order, so that the next pair tells where a chapter ends; chapters without lessons of
    // their own matter here as limits.
    std::sort(pairs.begin(), pairs.end());

    std::vector<SectionStart> lessons;
    for (std::size_t idx = 0; idx < pairs.size(); ++idx) {
        auto [chapter_start, major] = pairs[idx];
        auto group_it = kept.find(major);
        if (group_it == kept.end()) continue;
        const std::vector<LessonHeading>& group = group_it->second;
        std::size_t range_end = page_count;
        if (idx + 1 < pairs.size()) {
            std::size_t next = pairs[idx + 1].first;
            // Ends a page before the next chapter, but not before its own start: 10 and 25 give
            // 24, two chapters on page 10 give 10.
            range_end = std::max(next == 0 ? 0 : next - 1, chapter_start);
        }
        std::set<unsigned> minors;
        for (const LessonHeading& o : group) minors.insert(o.minor);
        // Lesson pages may not go backwards: each minor, in rising order, is looked for from the
        // page of the one before.
        std::size_t previous = chapter_start;
        for (unsigned minor : minors) {
            std::vector<const LessonHeading*> candidates;
            for (const LessonHeading& o : group)
                if (o.minor == minor && o.page >= chapter_start && o.page <= range_end && o.page >= previous)
                    candidates.push_back(&o);
            if (candidates.empty()) continue;
            bool elsewhere = std::any_of(candidates.begin(), candidates.end(),
                                         [&](const LessonHeading* o) { return o->page != chapter_start; });
            auto rank = [&](const LessonHeading* o) {
                // The smallest wins: a heading in capitals, then one away from the chapter's first
                // page, which may merely list the lessons, then the earliest. With 3.2 in mixed
                // case on page 40, the chapter's first, and on page 45, page 45 is chosen.
                return std::tuple(!o->all_caps, o->page == chapter_start && elsewhere, o->page);
            };
            const LessonHeading* chosen = candidates.front();
            for (const LessonHeading* o : candidates)
                if (rank(o) < rank(chosen)) chosen = o;

            const LessonHeading* named = nullptr;
            auto title_rank = [](const LessonHeading* o) {
                // Here the greatest wins, and the last among equals: bounded, not in capitals,
                // under nine words, then the longest in bytes. All headings of this number
                // compete, also those outside the chapter's pages, so title and page may come from
                // different places.
                return std::tuple(o->bounded, !o->all_caps, word_count(o->title) < 9, o->title.size());
            };
            for (const LessonHeading& o : group)
                if (o.minor == minor && (named == nullptr || title_rank(&o) >= title_rank(named))) named = &o;
            std::string title = named->title;
            if (!has_lower_letter(title)) title = title_case(title);

            lessons.push_back(SectionStart{
                "lesson", std::to_string(major) + "." + std::to_string(minor) + " " + title, chosen->page});
            previous = chosen->page;
        }
    }
    // Fewer than three lessons in the whole book are taken for chance, and the new chapters are
    // discarded with them.
    if (lessons.size() < 3) return base;

    std::vector<SectionStart> starts;
    // Only kind, title and start page are carried over; page ends are left to finish_sections,
    // since the added starts can shorten older sections.
    for (const common::OutlineSection& s : base) starts.push_back(SectionStart{s.kind, s.title, s.start_page});
    for (SectionStart& s : new_chapters) starts.push_back(std::move(s));
    for (SectionStart& s : lessons) starts.push_back(std::move(s));
    sort_section_starts(starts);
    return finish_sections(starts, page_count);
}

std::vector<common::OutlineSection> detect_sections_from_pages(const std::vector<std::string>& pages) {
    if (pages.empty()) return {};
    std::size_t n = pages.size();
    std::vector<common::OutlineSection> contents =
        printed_contents_sections(pages, n).value_or(std::vector<common::OutlineSection>{});
    std::vector<common::OutlineSection> headings = heading_sections(pages, n);
    // The longer list wins, and the printed contents win a tie.
    const std::vector<common::OutlineSection>& base = contents.size() >= headings.size() ? contents : headings;
    return with_numbered_lessons(pages, n, base);
}

}  // namespace ingest
