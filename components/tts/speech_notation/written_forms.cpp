/*
 * Reads dates, clock times, abbreviations and dotted initials as words. read_written_forms sends
 * the text through one pass after another, each returning a new string, with code forms and
 * numbers handled in between by their own functions. The order matters in two places: a time
 * leaves a dotted "p.m." for the abbreviation pass to read, and abbreviations go before dotted
 * letters, which would otherwise spell "A.M." as two letters. A match that turns out to have no
 * reading, such as an impossible date, is copied unchanged.
 */
#include "tts/internal/speech_notation/written_forms.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "common/unicode.h"
#include "tts/internal/phonemize/normalize.h"
#include "tts/internal/speech_notation/code_forms.h"
#include "tts/internal/speech_notation/pattern.h"
#include "tts/internal/speech_notation/written_numbers.h"

namespace tts::speech_notation {
namespace {

using WrittenGroups = std::vector<std::string_view>;

const Pattern& slashed_date() {
    static const Pattern* pattern = new Pattern(R"re(\b([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})\b)re");
    return *pattern;
}

// h:mm, not part of h:mm:ss, with an optional a.m. or p.m. after it.
const Pattern& clock_time() {
    static const Pattern* pattern = new Pattern(
        R"re(\b([01]?[0-9]|2[0-3]):([0-5][0-9])(?:(\s*(?:[ap]\.m\.|[AP]\.M\.|(?:am|pm|AM|PM)\b))|(?![0-9A-Za-z]|:[0-9])))re");
    return *pattern;
}

// Letters with a full stop after each, "U.S." or "U.S.A.", and an initial
// before a name, "J. Smith".
const Pattern& dotted_letters() {
    static const Pattern* pattern = new Pattern(R"re(\b(?:[A-Z]\.){2,}|\b[A-Z]\.(?=\s+[A-Z]))re");
    return *pattern;
}

const Pattern& abbreviation() {
    // Each match ends in exactly one full stop, which read_written_forms cuts off before the
    // lookup. A form added here needs a branch in abbreviation_words as well, or it stays as
    // written.
    static const Pattern* pattern = new Pattern(
        R"re(\b(?:a\.m|p\.m|A\.M|P\.M|Ph\.D|[eE]\.g|[iI]\.e|et al|Mrs|Mr|Ms|Dr|St|Jr|Sr|Prof|vs|Vs|Fig|fig|Eq|eq|No|no|Vol|vol|Ch|ch|Chap|Sec|sec|Art|pp|p|etc|Etc|approx|cf|viz|ca|Inc|Ltd|Dept|Govt)\.)re");
    return *pattern;
}

constexpr std::array<std::string_view, 12> kMonths = {"January", "February", "March",     "April",
                                                      "May",     "June",     "July",      "August",
                                                      "September", "October", "November", "December"};
// February has 29 because the year is not looked at.
constexpr std::array<int, 12> kMonthDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr std::array<std::string_view, 20> kOrdinalOnes = {
    "",          "first",      "second",     "third",       "fourth",     "fifth",    "sixth",
    "seventh",   "eighth",     "ninth",      "tenth",       "eleventh",   "twelfth",  "thirteenth",
    "fourteenth", "fifteenth", "sixteenth",  "seventeenth", "eighteenth", "nineteenth"};

// 1 to 31.
std::string ordinal_words(int n) {
    // Index 0 is empty, so 20 and 30 need their own lines: n % 10 would give "twenty " with
    // nothing after it. 21 gives "twenty " and index 1, "twenty first".
    if (n < 20) return std::string(kOrdinalOnes[static_cast<size_t>(n)]);
    if (n == 20) return "twentieth";
    if (n == 30) return "thirtieth";
    return std::string(n < 30 ? "twenty " : "thirty ") + std::string(kOrdinalOnes[static_cast<size_t>(n % 10)]);
}

int to_int(std::string_view digits) {
    int value = 0;
    // A failed conversion leaves value at 0. The callers pass at most four digits, so the number
    // fits an int.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

std::optional<std::string> date_reading(const WrittenGroups& g, DateOrder order) {
    const int first = to_int(g[1]);
    const int second = to_int(g[2]);
    int month = 0;
    int day = 0;
    // A number above 12 can only be the day, whatever the order: "25/12/2024" is 25 December
    // either way. The order decides when both could be months, so "3/4/2024" is March 4 with
    // MonthFirst and 3 April otherwise. Two numbers above 12 also fall through to it and then fail
    // the check below.
    if (first > 12 && second <= 12) {
        day = first, month = second;
    } else if (second > 12 && first <= 12) {
        month = first, day = second;
    } else if (order == DateOrder::MonthFirst) {
        month = first, day = second;
    } else {
        day = first, month = second;
    }
    // The month is tested first because it indexes the table of days. An empty result makes the
    // caller keep the text as written.
    if (month < 1 || month > 12 || day < 1 || day > kMonthDays[static_cast<size_t>(month - 1)]) return std::nullopt;
    const std::string_view name = kMonths[static_cast<size_t>(month - 1)];
    std::string out;
    // The order sets the wording too, even when the numbers alone settled which is the day:
    // "25/12/2024" with MonthFirst starts with the month name.
    if (order == DateOrder::MonthFirst) {
        out.append(name).append(" ").append(ordinal_words(day));
    } else {
        out.append("the ").append(ordinal_words(day)).append(" of ").append(name);
    }
    out.append(" ").append(phonemize::year_words(static_cast<uint64_t>(to_int(g[3]))));
    return out;
}

void append_time(std::string& out, const WrittenGroups& g) {
    const int hour = to_int(g[1]);
    const int minutes = to_int(g[2]);
    // Empty when no a.m. or p.m. followed; otherwise it begins with whatever white space stood
    // before it.
    const std::string_view suffix = g[3];
    const bool dotted = suffix.find('.') != std::string_view::npos;
    out += phonemize::number_words(static_cast<uint64_t>(hour));
    if (minutes == 0) {
        // "nine o'clock", "nine a.m.", and on the 24-hour clock "fourteen hundred".
        if (suffix.empty()) out += hour >= 1 && hour <= 12 ? " o'clock" : " hundred";
    } else {
        // The "oh" stands for the leading zero: "3:05 pm" is "three oh five pee em".
        out += minutes < 10 ? " oh " : " ";
        out += phonemize::number_words(static_cast<uint64_t>(minutes));
    }
    if (suffix.empty()) return;
    if (dotted) {
        out += suffix;  // read with the other abbreviations
        return;
    }
    out += suffix.find_first_of("aA") != std::string_view::npos ? " ay em" : " pee em";
}

// The text after `pos` with white space skipped.
std::string_view rest_after(std::string_view text, size_t pos) {
    // With nothing but white space left the search gives npos, which min turns into the full size,
    // so the result is empty.
    std::string_view rest = text.substr(pos);
    return rest.substr(std::min(rest.size(), rest.find_first_not_of(" \t\n")));
}

bool starts_with_digit(std::string_view rest) { return !rest.empty() && rest.front() >= '0' && rest.front() <= '9'; }

// Whether nothing but white space and closing quotation marks or brackets
// follows: the abbreviation's full stop then also ends the sentence.
bool ends_the_text(std::string_view text, size_t pos) {
    for (size_t at = pos; at < text.size();) {
        const char32_t c = common::next_code_point(text, at);
        if (!common::is_unicode_whitespace(c) && c != U'"' && c != U'\'' && c != U')' && c != U']' &&
            c != U'\u201D' && c != U'\u2019')
            return false;
    }
    return true;
}

// The words of an abbreviation (its full stop left off), or none when what
// follows shows it is something else: "no." and "p." are words or initials
// unless a number follows, a lower-case "fig." is the fruit.
std::optional<std::string_view> abbreviation_words(std::string_view abbreviation, std::string_view rest) {
    // The bracket is for references such as "Eq. (3)".
    const bool number_follows = starts_with_digit(rest) || (!rest.empty() && rest.front() == '(');
    if (abbreviation == "Mr") return "mister";
    if (abbreviation == "Mrs") return "missus";
    if (abbreviation == "Ms") return "miz";
    if (abbreviation == "Dr") return "doctor";
    if (abbreviation == "Prof") return "professor";
    if (abbreviation == "St") {
        // rest has its leading white space gone, so this looks at the first letter of the next
        // word: "St. Mary" gives "saint", "Main St." gives "street".
        const bool name_follows = !rest.empty() && rest.front() >= 'A' && rest.front() <= 'Z';
        return name_follows ? "saint" : "street";
    }
    if (abbreviation == "vs" || abbreviation == "Vs") return "versus";
    // The lexicon reads "etc" as et cetera.
    if (abbreviation == "etc" || abbreviation == "Etc") return "etc";
    if (abbreviation == "e.g" || abbreviation == "E.g") return "for example";
    if (abbreviation == "i.e" || abbreviation == "I.e") return "that is";
    if (abbreviation == "a.m" || abbreviation == "A.M") return "ay em";
    if (abbreviation == "p.m" || abbreviation == "P.M") return "pee em";
    if (abbreviation == "Ph.D") return "pee aitch dee";
    if (abbreviation == "et al") return "et al";
    if (abbreviation == "Jr") return "junior";
    if (abbreviation == "Sr") return "senior";
    if (abbreviation == "approx") return "approximately";
    if (abbreviation == "cf") return "compare";
    if (abbreviation == "viz") return "namely";
    if (abbreviation == "Inc") return "incorporated";
    if (abbreviation == "Ltd") return "limited";
    if (abbreviation == "Dept") return "department";
    if (abbreviation == "Govt") return "government";
    if (abbreviation == "Fig" || (abbreviation == "fig" && number_follows)) return "figure";
    if (abbreviation == "Eq" || (abbreviation == "eq" && number_follows)) return "equation";
    // Forms above are read whatever follows, lower-case "fig" and "eq" aside; those below only
    // before a number, so "No. 5" becomes "number 5" and a plain "No." stays. A new form goes on
    // the side that fits it.
    if (!number_follows) return std::nullopt;
    if (abbreviation == "No" || abbreviation == "no") return "number";
    if (abbreviation == "pp") return "pages";
    if (abbreviation == "Vol" || abbreviation == "vol") return "volume";
    if (abbreviation == "Ch" || abbreviation == "ch" || abbreviation == "Chap") return "chapter";
    if (abbreviation == "Sec" || abbreviation == "sec") return "section";
    if (abbreviation == "Art") return "article";
    if (abbreviation == "ca") return "circa";
    if (abbreviation == "p") return "page";
    return std::nullopt;
}

}  // namespace

std::string read_written_forms(std::string_view input, DateOrder order) {
    std::string text = common::is_valid_utf8(input) ? std::string(input) : common::to_utf8_lossy(input);

    text = replace_each(slashed_date(), text, [&](std::string& out, const WrittenGroups& g) {
        if (auto date = date_reading(g, order)) out += *date;
        else out += g[0];
    });
    text = replace_each(clock_time(), text, [](std::string& out, const WrittenGroups& g) { append_time(out, g); });
    text = read_code_forms(text);
    text = read_written_numbers(text, order);

    // Keeps a view of the text being searched. The groups point into that same buffer, so
    // subtracting the two data pointers gives the offset of the match; text itself is assigned
    // only after the whole pass has returned.
    const std::string_view dated = text;
    text = replace_each(abbreviation(), dated, [&](std::string& out, const WrittenGroups& g) {
        const size_t end = static_cast<size_t>(g[0].data() - dated.data()) + g[0].size();
        const std::string_view abbreviation = g[0].substr(0, g[0].size() - 1);
        const auto words = abbreviation_words(abbreviation, rest_after(dated, end));
        if (!words) {
            out += g[0];
            return;
        }
        out += *words;
        // The stop went with the abbreviation and returns only when it also closed the text: "on
        // Main St." becomes "on Main street."
        if (ends_the_text(dated, end)) out += '.';
    });
    const std::string_view lettered = text;
    return replace_each(dotted_letters(), lettered, [&](std::string& out, const WrittenGroups& g) {
        // Puts a space before each letter unless out is empty or already ends in one, so "the U.S.
        // team" becomes "the U S team" with single spaces.
        for (char c : g[0])
            if (c != '.') out.append(out.empty() || out.back() == ' ' ? "" : " ").push_back(c);
        const size_t end = static_cast<size_t>(g[0].data() - lettered.data()) + g[0].size();
        if (ends_the_text(lettered, end)) out += '.';
    });
}

}  // namespace tts::speech_notation
