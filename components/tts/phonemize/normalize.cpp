/*
 * Rewrites text so that numbers and a few symbols become English words ready for pronunciation.
 * normalize first swaps the symbols over the whole string, then scans it once from left to right,
 * copying ordinary characters and replacing digit runs. The neighbouring words and letters decide
 * whether a number is read as a year, decade, ordinal or plain count, and the end of the last year
 * is carried along for ranges. The word builders share number_words as their base.
 */
#include "tts/internal/phonemize/normalize.h"
#include "common/char_class.h"
#include "common/text_replace.h"
#include "common/unicode.h"

#include <algorithm>
#include <array>
#include <optional>


namespace tts::phonemize {
namespace {

constexpr std::array<std::string_view, 20> kOnes = {
    "zero",    "one",     "two",       "three",    "four",     "five",    "six",
    "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
    "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};

constexpr std::array<std::string_view, 10> kTens = {"",      "",      "twenty",  "thirty", "forty",
                                                    "fifty", "sixty", "seventy", "eighty", "ninety"};

struct Scale {
    std::uint64_t value;
    std::string_view word;
};
// Must run from largest to smallest: number_words takes off one scale after another and passes the
// remainder down.
constexpr std::array<Scale, 4> kScales = {{{1'000'000'000'000ULL, "trillion"},
                                           {1'000'000'000ULL, "billion"},
                                           {1'000'000ULL, "million"},
                                           {1'000ULL, "thousand"}}};

struct Symbol {
    std::string_view text;
    std::string_view words;
};
// The words bring their own spaces so that they don't fuse with their neighbours: "2+3" becomes "2
// plus 3" and "5%" becomes "5 percent".
constexpr std::array<Symbol, 8> kSymbols = {{{"\u00D7", " times "},
                                             {" x 10", " times 10"},
                                             {"%", " percent"},
                                             {"&", " and "},
                                             {"\u00B0", " degrees"},
                                             {"+", " plus "},
                                             {"=", " equals "},
                                             {"\u2192", " gives "}}};

void append_joined(std::string& out, std::string_view part) {
    if (!out.empty()) out += ' ';
    out += part;
}

// Reads ASCII digits as a number; false when it does not fit.
bool parse_u64(std::u32string_view digits, std::uint64_t& value) {
    value = 0;
    for (char32_t c : digits) {
        std::uint64_t d = c - U'0';
        // Tested before multiplying, since the product could wrap round. With value
        // 1844674407370955161 a further 5 still fits and a further 6 is refused.
        if (value > (UINT64_MAX - d) / 10) return false;
        value = value * 10 + d;
    }
    return true;
}

std::string integer_reading(std::u32string_view digits, bool has_comma, bool has_decimal, bool year) {
    // Longer runs are read digit by digit. Up to 15 digits the value fits 64 bits, so the result
    // of parse_u64 needs no check below.
    if (digits.size() > 15) {
        std::string out;
        for (char32_t c : digits) append_joined(out, kOnes[c - U'0']);
        return out;
    }
    std::uint64_t value = 0;
    parse_u64(digits, value);
    if (year && digits.size() == 4 && !has_comma && !has_decimal) return year_words(value);
    return number_words(value);
}

// The plural of a number's last word, for decades: "nineties", "hundreds".
std::string plural_words(std::string words) {
    if (words.ends_with('y')) {
        words.pop_back();
        return words + "ies";
    }
    return words + "s";
}

struct Ordinal {
    std::string_view cardinal, ordinal;
};
constexpr std::array<Ordinal, 8> kIrregularOrdinals = {{{"one", "first"},
                                                         {"two", "second"},
                                                         {"three", "third"},
                                                         {"five", "fifth"},
                                                         {"eight", "eighth"},
                                                         {"nine", "ninth"},
                                                         {"twelve", "twelfth"},
                                                         {"zero", "zeroth"}}};

std::string lower_ascii_word(std::u32string_view word) {
    std::string out;
    for (char32_t c : word) out += c < 0x80 ? static_cast<char>(c >= U'A' && c <= U'Z' ? c + 32 : c) : '?';
    return out;
}

bool is_month_name(std::string_view word) {
    constexpr std::array<std::string_view, 12> kMonthNames = {"january", "february", "march",     "april",
                                                              "may",     "june",     "july",      "august",
                                                              "september", "october", "november", "december"};
    return std::find(kMonthNames.begin(), kMonthNames.end(), word) != kMonthNames.end();
}

// The word that ends right before `at`, lower case (ASCII letters only).
std::string word_before(const std::u32string& s, size_t at) {
    // Steps back over spaces, opening brackets and commas, so "March, 1990" finds "march". A digit
    // there gives an empty word, as in "March 5, 1990".
    size_t end = at;
    while (end > 0 && (s[end - 1] == U' ' || s[end - 1] == U'(' || s[end - 1] == U',')) --end;
    size_t start = end;
    while (start > 0 && common::is_ascii_letter(s[start - 1])) --start;
    return lower_ascii_word(std::u32string_view(s).substr(start, end - start));
}

// The word that starts right after `at`, as written.
std::u32string_view word_after(const std::u32string& s, size_t at) {
    size_t start = at;
    while (start < s.size() && s[start] == U' ') ++start;
    size_t end = start;
    while (end < s.size() && common::is_alphabetic(s[end])) ++end;
    return std::u32string_view(s).substr(start, end - start);
}

}  // namespace

// Splits a four-digit year into two halves: 1990 is "nineteen ninety", 1905 "nineteen oh five",
// 1900 "nineteen hundred" and 2010 "twenty ten". Values outside 1000 to 2099 are read as plain
// numbers.
std::string year_words(std::uint64_t year) {
    if (year < 1000 || year > 2099) return number_words(year);
    // Must come before the general split, which would read 2000 as "twenty hundred" and 2005 as
    // "twenty oh five".
    if (year >= 2000 && year <= 2009) return year == 2000 ? "two thousand" : "two thousand " + number_words(year % 10);
    const std::uint64_t h = year / 100, r = year % 100;
    if (r == 0) return number_words(h) + " hundred";
    if (r < 10) return number_words(h) + " oh " + number_words(r);
    return number_words(h) + " " + number_words(r);
}

// Only the last word of the cardinal changes: 21 is "twenty one" and becomes "twenty first", 40
// becomes "fortieth" and 100 "one hundredth".
std::string ordinal_words(std::uint64_t n) {
    std::string words = number_words(n);
    const size_t space = words.rfind(' ');
    const std::string_view last = std::string_view(words).substr(space == std::string::npos ? 0 : space + 1);
    std::string head = words.substr(0, words.size() - last.size());
    for (const Ordinal& row : kIrregularOrdinals)
        if (row.cardinal == last) return head + std::string(row.ordinal);
    if (last.ends_with('y')) return head + std::string(last.substr(0, last.size() - 1)) + "ieth";
    return words + "th";
}

// Reads up to three digits, 342 as "three hundred forty two". Zero gives an empty string. Larger
// values go to number_words, which calls back with 999 at most, so the two cannot loop.
std::string group_words(std::uint32_t g) {
    if (g == 0) return {};
    if (g > 999) return number_words(g);
    std::string out;
    if (g >= 100) {
        out += kOnes[g / 100];
        out += " hundred";
    }
    std::uint32_t r = g % 100;
    if (r > 0) {
        if (r <= 19) {
            append_joined(out, kOnes[r]);
        } else {
            append_joined(out, kTens[r / 10]);
            if (r % 10 != 0) append_joined(out, kOnes[r % 10]);
        }
    }
    return out;
}

// Peels off one scale at a time: 1002005 gives "one million" and leaves 2005, then "two thousand"
// and leaves 5, then "five". Zero is answered at once, so a remainder of zero further down adds no
// word.
std::string number_words(std::uint64_t n) {
    if (n <= 19) return std::string(kOnes[n]);
    std::string out;
    for (const Scale& scale : kScales) {
        if (n < scale.value) continue;
        std::uint64_t count = n / scale.value;
        // Only trillions can number more than 999, because for the other scales the next larger
        // one has already been taken off.
        append_joined(out, count > 999 ? number_words(count) : group_words(static_cast<std::uint32_t>(count)));
        out += ' ';
        out += scale.word;
        n %= scale.value;
    }
    if (n > 0) append_joined(out, group_words(static_cast<std::uint32_t>(n)));
    return out;
}

std::string normalize(std::string_view text) {
    std::string replaced(text);
    for (const Symbol& symbol : kSymbols) replaced = common::replace_all(replaced, symbol.text, symbol.words);

    const std::u32string s = common::to_utf32(replaced);
    const size_t n = s.size();
    std::string out;
    out.reserve(text.size() + 16);
    auto copy = [&](char32_t c) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            out += common::to_utf8(std::u32string_view(&c, 1));
    };

    // Where the last number read as a year ended, for "from 1990 to 2000".
    std::optional<size_t> year_end;
    size_t i = 0;
    while (i < n) {
        char32_t c = s[i];
        // An exponent: in "10^-3" the caret and sign become " to the minus " and the digits
        // "three". A caret with no digit after it is copied unchanged.
        if (c == U'^') {
            bool minus = i + 1 < n && (s[i + 1] == U'-' || s[i + 1] == U'\u2212');
            size_t start = i + (minus ? 2 : 1);
            if (start >= n || !common::is_ascii_digit(s[start])) {
                copy(c);
                ++i;
                continue;
            }
            size_t end = start;
            while (end < n && common::is_ascii_digit(s[end])) ++end;
            std::uint64_t exponent = 0;
            if (!parse_u64(std::u32string_view(s).substr(start, end - start), exponent)) exponent = 0;
            out += minus ? " to the minus " : " to the power ";
            out += number_words(exponent);
            out += ' ';
            i = end;
            continue;
        }
        if (!common::is_ascii_digit(c)) {
            copy(c);
            ++i;
            continue;
        }

        // A number: digits and thousands commas, then an optional decimal part.
        size_t begin = i;
        std::u32string digits;
        bool has_comma = false;
        size_t pos = i;
        // A comma belongs to the number when exactly three digits follow it: "1,234,567" is one
        // number, while "1,2345" stops at the comma.
        while (pos < n) {
            if (common::is_ascii_digit(s[pos])) {
                digits.push_back(s[pos]);
                ++pos;
            } else if (s[pos] == U',' && pos + 3 < n && common::is_ascii_digit(s[pos + 1]) &&
                       common::is_ascii_digit(s[pos + 2]) && common::is_ascii_digit(s[pos + 3]) &&
                       (pos + 4 >= n || !common::is_ascii_digit(s[pos + 4]))) {
                has_comma = true;
                ++pos;
            } else {
                break;
            }
        }
        size_t decimal_begin = pos, decimal_end = pos;
        // The dot needs a digit after it, so the full stop in "in 1990." stays a mark.
        bool has_decimal = pos + 1 < n && s[pos] == U'.' && common::is_ascii_digit(s[pos + 1]);
        if (has_decimal) {
            decimal_begin = pos + 1;
            decimal_end = decimal_begin;
            while (decimal_end < n && common::is_ascii_digit(s[decimal_end])) ++decimal_end;
            pos = decimal_end;
        }

        // What follows: a decade's "s", an ordinal's ending, an era.
        auto letters_at = [&](size_t at, std::u32string_view what) {
            return std::u32string_view(s).substr(at).starts_with(what) &&
                   (at + what.size() >= n || !common::is_alphabetic(s[at + what.size()]));
        };
        const bool plain = !has_decimal && !has_comma;
        // digits holds at least the character that started the number, so back() is valid. "5s" is
        // no decade and keeps its letter.
        const bool decade = plain && letters_at(pos, U"s") && digits.back() == U'0';
        // The ending isn't checked against the number, because ordinal_words works from the value:
        // "2th" still reads "second".
        std::u32string_view ordinal_ending;
        for (std::u32string_view ending : {U"st", U"nd", U"rd", U"th"})
            if (plain && letters_at(pos, ending)) ordinal_ending = ending;

        bool year = false;
        if (plain && digits.size() == 4 && begin > 0) {
            const std::string before = word_before(s, begin);
            const std::u32string_view after = word_after(s, pos);
            // A lower-case plural after the number marks a count, so "in 1500 cells" is not a
            // year. "since" or a month name outweighs it.
            const bool plural_follows = after.size() > 2 && after.back() == U's' && common::is_lowercase(after.front());
            // The joining words count only close behind an earlier year. In "from 1990 to 2000"
            // the gap " to " is 4 characters and the limit is 2 + 3, so 2000 is a year too.
            year = before == "since" || before == "until" || before == "till" || before == "year" ||
                   before == "circa" || before == "ca" || before == "ad" || is_month_name(before) ||
                   ((before == "in" || before == "by" || before == "from" || before == "before" ||
                     before == "after" || before == "during" || before == "between") &&
                    !plural_follows) ||
                   ((before == "to" || before == "and" || before == "or" || before == "through") && year_end &&
                    begin - *year_end <= before.size() + 3);
        }
        if (plain && digits.size() == 4) {
            const std::u32string_view after = word_after(s, pos);
            year = year || decade || after == U"AD" || after == U"BC" || after == U"BCE" || after == U"CE";
        }

        // Parts letters from digits, so "B12" gives "B twelve"; the same is done after the number
        // for "5kg".
        if (begin > 0 && common::is_alphabetic(s[begin - 1])) out += ' ';
        // Four digits are read as a year and others as a number: "1990s" gives "nineteen nineties"
        // and "90s" gives "nineties". pos then steps over the letter s.
        if (decade) {
            std::uint64_t value = 0;
            parse_u64(digits, value);
            out += plural_words(digits.size() == 4 ? year_words(value) : number_words(value));
            pos += 1;
        } else if (!ordinal_ending.empty()) {
            std::uint64_t value = 0;
            parse_u64(digits, value);
            out += ordinal_words(value);
            pos += ordinal_ending.size();
        } else {
            out += integer_reading(digits, has_comma, has_decimal, year);
        }
        // Set after pos has passed the ending, so the gap to the next number is measured from the
        // last character read.
        if (year || decade) year_end = pos;
        if (has_decimal) {
            out += " point";
            for (size_t d = decimal_begin; d < decimal_end; ++d) {
                out += ' ';
                out += kOnes[s[d] - U'0'];
            }
        }
        if (pos < n && common::is_alphabetic(s[pos])) out += ' ';
        i = pos;
    }
    return out;
}

}  // namespace tts::phonemize
