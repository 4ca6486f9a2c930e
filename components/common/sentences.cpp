/*
 * Cuts text into sentences, and separately into clauses of bounded word count. `split_sentences`
 * walks code points and looks for a closing mark; for a full stop it asks `is_sentence_break`,
 * passing the word before it and a short stretch after it. `split_clauses` works on
 * whitespace-separated words and does not use the sentence rules.
 */
#include "common/sentences.h"

#include <algorithm>
#include <array>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace common {
namespace {

// Entries are lower case and lack the final full stop, because the word is stripped and lowered
// before the lookup; inner dots stay, as in "e.g".
constexpr std::array<std::string_view, 38> kAbbreviations = {
    "mr",  "mrs", "ms",  "dr",  "prof", "sr",   "jr",   "st",   "vs",  "v",   "e.g", "i.e", "cf",
    "viz", "approx", "ca", "al", "hon", "shri", "smt",  "sh",   "col", "gen", "lt",  "capt", "rev",
    "mt",  "ft",  "govt", "dept", "jan", "feb", "apr", "aug", "sept", "sep", "oct", "nov"};

constexpr std::array<std::string_view, 9> kCompanyWords = {"etc", "inc", "ltd", "a.m", "p.m",
                                                           "u.s", "u.k", "u.n", "co"};

constexpr std::array<std::string_view, 20> kReferenceWords = {
    "no", "nos", "eq", "eqs", "art", "arts", "sec", "secs", "fig", "figs",
    "ch", "chap", "vol", "p", "pp", "para", "paras", "cl", "sch", "reg"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool is_sentence_mark(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'\u0964' || c == U'\u0965';
}

bool is_clause_mark_end(std::string_view word) {
    return word.ends_with(",") || word.ends_with(":") || word.ends_with(";") || word.ends_with("\u2014");
}

void push_trimmed(std::vector<std::string>& out, std::string_view sentence) {
    auto trimmed = trim_unicode_whitespace(sentence);
    if (!trimmed.empty()) out.emplace_back(trimmed);
}

}  // namespace

// The checks run from specific to general and the first match decides. "U.S" must meet the company
// words before the initials test, so that "U.S. The" can break while "U.S. and" does not.
bool is_sentence_break(std::string_view word, std::string_view following) {
    std::u32string w = to_utf32(word);
    size_t lead = 0;
    while (lead < w.size() && (w[lead] == U'(' || w[lead] == U'[' || w[lead] == U'{' || w[lead] == U'"' ||
                               w[lead] == U'\'' || w[lead] == U'\u2018' || w[lead] == U'\u201C'))
        ++lead;
    // Dropping opening brackets and quotes lets "(Dr." be looked up as "dr".
    w.erase(0, lead);
    while (!w.empty() && (w.back() == U'.' || w.back() == U'!' || w.back() == U'?')) w.pop_back();
    const std::string w8 = to_utf8(w);
    const std::string lw = full_lower(w8);

    auto rest = trim_unicode_whitespace(following);
    if (rest.empty()) return true;
    size_t pos = 0;
    const char32_t next = next_code_point(rest, pos);

    // A lone capital is taken as an initial, as in "J. Smith".
    if (w.size() == 1 && is_uppercase(w[0])) return false;
    if (listed(kAbbreviations, lw) || lw == "dec") return false;
    if (listed(kCompanyWords, lw)) return is_uppercase(next);
    // "No. 5" and "fig. iv" stay together, while "No. She" falls through to the last test and
    // breaks.
    if (listed(kReferenceWords, lw) &&
        (is_ascii_digit(next) || next == U'(' || next == U'I' || next == U'V' || next == U'X' || next == U'i' ||
         next == U'v' || next == U'x'))
        return false;
    // Single characters joined by dots never break: "U.S.A" splits into U, S and A. "Ph.D" has a
    // two-letter piece, so it goes on to the last test. The limit of 6 counts UTF-8 bytes.
    if (w8.size() <= 6 && w8.find('.') != std::string::npos) {
        bool initials = true;
        size_t start = 0;
        while (true) {
            size_t dot = w8.find('.', start);
            std::string_view piece = std::string_view(w8).substr(start, dot == std::string::npos ? dot : dot - start);
            if (to_utf32(piece).size() != 1) {
                initials = false;
                break;
            }
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        if (initials) return false;
    }
    // Digits, quotes and letters of scripts without case are not lower case, so they count as a
    // sentence start.
    return !is_lowercase(next);
}

std::vector<std::string> split_sentences(std::string_view text) {
    const std::u32string s = to_utf32(text);
    std::vector<std::string> sentences;
    std::string current;
    size_t word_start = 0;  // where the last word of `current` begins
    for (size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        append_utf8(current, c);
        // A byte offset into `current`, taken after the append so that it lies past the white
        // space; `i` counts code points of `s` and cannot be used here.
        if (is_unicode_whitespace(c)) word_start = current.size();
        if (!is_sentence_mark(c)) continue;

        const bool has_next = i + 1 < s.size();
        const char32_t next = has_next ? s[i + 1] : U'\0';
        const bool danda = c == U'\u0964' || c == U'\u0965';
        // In "Wait..." or "What?!" only the last mark is followed by white space or the end, so
        // the run stays whole. A danda (U+0964, U+0965) may end a sentence whatever follows.
        bool can_end = !has_next || is_unicode_whitespace(next) || next == U'"' || next == U'\u201D' || danda;
        // After the other marks a digit already fails the test above, so this matters for a danda
        // between two digits.
        if (i > 0 && is_ascii_digit(s[i - 1]) && has_next && is_ascii_digit(next)) can_end = false;
        if (!can_end) continue;

        if (c == U'.') {
            std::u32string_view after = std::u32string_view(s).substr(i + 1, 12);
            if (!is_sentence_break(std::string_view(current).substr(word_start), to_utf8(after))) continue;
        }
        push_trimmed(sentences, current);
        current.clear();
        word_start = 0;
    }
    // Text after the last break is kept even without a closing mark.
    push_trimmed(sentences, current);
    return sentences;
}

std::vector<std::string> split_clauses(std::string_view text, std::size_t min_words, std::size_t max_words) {
    std::vector<std::string> clauses;
    std::vector<std::string_view> clause;
    auto join = [](const std::vector<std::string_view>& words) {
        std::string out;
        for (auto word : words) {
            if (!out.empty()) out += ' ';
            out += word;
        }
        return out;
    };
    for (auto word : split_unicode_whitespace(text)) {
        clause.push_back(word);
        // A clause mark cuts only once `min_words` is reached, while `max_words` cuts anywhere.
        // With 3 and 5, "Yes, we can go, now" passes over "Yes," and cuts after "go,".
        if ((is_clause_mark_end(word) && clause.size() >= min_words) || clause.size() >= max_words) {
            clauses.push_back(join(clause));
            clause.clear();
        }
    }
    // A remainder of one or two words joins the previous clause, which may then exceed `max_words`
    // by two. With no previous clause it stands alone, so `clauses.back()` below always has an
    // element.
    if (clause.size() >= 3 || (!clause.empty() && clauses.empty())) {
        clauses.push_back(join(clause));
    } else if (!clause.empty()) {
        clauses.back() += ' ';
        clauses.back() += join(clause);
    }
    return clauses;
}

}  // namespace common
