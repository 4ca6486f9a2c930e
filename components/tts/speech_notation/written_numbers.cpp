/*
 * Reads numbers that carry a meaning of their own, from money, measurements and dates to versions,
 * ranges and Roman numerals. read_written_numbers runs the text through one pattern after another,
 * and a replacement takes away signs or digits that a later, looser pattern might misread. Plain
 * amounts stay as digits in the result, while years, days, version parts and numerals become words
 * through phonemize. Text with no digit skips to the numeral passes, and with no I, V or X either
 * it comes back unchanged.
 */
#include "tts/internal/speech_notation/written_numbers.h"

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "tts/internal/phonemize/normalize.h"
#include "tts/internal/speech_notation/pattern.h"

namespace tts::speech_notation {
namespace {

using NumberGroups = std::vector<std::string_view>;

#define QD_WRITTEN_NUMBER_PATTERN(name, source)               \
    const Pattern& name() {                                   \
        static const Pattern* pattern = new Pattern(source);  \
        return *pattern;                                      \
    }

// A comma counts as part of the amount only before three digits, as in "$1,500". In the unit
// pattern a longer symbol must stand before a shorter one that a slash or caret may follow: with
// "km" first, "5 km/h" would match as "km" and leave "/h" behind.
QD_WRITTEN_NUMBER_PATTERN(
    money_before,
    R"re(([$€£¥₹])\s?([0-9]+(?:,[0-9]{3})*)(?:\.([0-9]+))?(?:\s?(thousand|million|billion|trillion|bn|k|m|M)\b)?)re")
QD_WRITTEN_NUMBER_PATTERN(money_after, R"re(\b([0-9]+(?:,[0-9]{3})*)(?:\.([0-9]{2}))?\s?€)re")
QD_WRITTEN_NUMBER_PATTERN(
    unit,
    R"re(\b([0-9]+(?:,[0-9]{3})*(?:\.[0-9]+)?)\s?(km/h|m/s²|m/s\^2|m/s|kWh|kHz|MHz|GHz|Hz|°C|°F|km|cm|mm|kg|mg|ms|min|KB|kB|MB|GB|TB|m|g|s|h|B|V|W)(?![A-Za-z0-9²]))re")
QD_WRITTEN_NUMBER_PATTERN(range, R"re((?<![0-9][-–])\b([0-9]+)(?:-|\s?–\s?)([0-9]+)\b(?![-–][0-9]|\.[0-9]))re")
QD_WRITTEN_NUMBER_PATTERN(prefixed_version, R"re(\b[vV]([0-9]+(?:\.[0-9]+)+)\b)re")
QD_WRITTEN_NUMBER_PATTERN(dotted_version, R"re(\b([0-9]+\.[0-9]+\.[0-9]+(?:\.[0-9]+)*)\b)re")
QD_WRITTEN_NUMBER_PATTERN(named_version,
                          R"re((?<=[^\s])(\s+)\b([A-Z][A-Za-z+#]*|version|release)\s+([0-9]+\.[0-9]+)\b(?!\.[0-9]))re")
QD_WRITTEN_NUMBER_PATTERN(
    month_day,
    R"re(\b(January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sept|Sep|Oct|Nov|Dec)\.?\s+([0-9]{1,2})(?:st|nd|rd|th)?\b(?![-–:.,]?[0-9])(?:,?\s+([0-9]{4})\b)?)re")
QD_WRITTEN_NUMBER_PATTERN(
    day_month,
    R"re(\b([0-9]{1,2})(?:st|nd|rd|th)?\s+(January|February|March|April|May|June|July|August|September|October|November|December)\b(?:,?\s+([0-9]{4})\b)?)re")
QD_WRITTEN_NUMBER_PATTERN(
    numbered_heading,
    R"re(\b(Chapter|Part|Book|Volume|Vol\.|Appendix|Section|Act|Scene|Article|Phase|Stage|Type|Class|Level|Grade|Unit|World War)\s+([IVX]+)\b)re")
QD_WRITTEN_NUMBER_PATTERN(
    regnal_name,
    R"re(\b(Henry|Edward|George|William|Richard|Charles|James|John|Louis|Philip|Elizabeth|Mary|Anne|Catherine|Peter|Ivan|Frederick|Alexander|Nicholas|Napoleon|Pius|Leo|Gregory|Benedict|Innocent|Clement|Paul|Alfonso|Ferdinand|Francis|Otto|Rudolf|Ptolemy|Ramesses|Amenhotep|Constantine|Gustav|Victor|Umberto|Wilhelm|Friedrich|Boniface|Urban|Sixtus|Honorius)\s+(X{1,3}(?:IX|IV|VI{0,3}|I{0,3})|IX|IV|VI{0,3}|I{2,3})\b)re")

#undef QD_WRITTEN_NUMBER_PATTERN

constexpr std::array<std::string_view, 12> kMonthNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
constexpr std::array<int, 12> kDaysInMonth = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Skips thousands commas, so "1,500" is 1500; no digits at all gives 0.
std::uint64_t to_number(std::string_view digits) {
    std::uint64_t value = 0;
    for (char c : digits)
        if (c >= '0' && c <= '9') value = value * 10 + static_cast<std::uint64_t>(c - '0');
    return value;
}

// An empty cent marks a currency read without a smaller unit, so two decimals stay part of the
// number: "¥1.50" is "1.50 yen".
struct Currency {
    std::string_view sign, one, many, cent, cents;
};
constexpr std::array<Currency, 5> kCurrencies = {{{"$", "dollar", "dollars", "cent", "cents"},
                                                  {"€", "euro", "euros", "cent", "cents"},
                                                  {"£", "pound", "pounds", "penny", "pence"},
                                                  {"¥", "yen", "yen", "", ""},
                                                  {"₹", "rupee", "rupees", "paisa", "paise"}}};

const Currency& currency_of(std::string_view sign) {
    for (const Currency& currency : kCurrencies)
        if (currency.sign == sign) return currency;
    // The callers pass only signs that have a row. A sign added to money_before() without a row
    // here would be read as euros.
    return kCurrencies[1];
}

// "4 dollars 99 cents", "1 dollar", "50 cents", "4.5 dollars".
void append_money(std::string& out, const Currency& currency, std::string_view whole, std::string_view fraction,
                  std::string_view scale) {
    // A scale fixes the plural and keeps the fraction with the number: "$2.5bn" is "2.5 billion
    // dollars" and "$1m" is "1 million dollars".
    if (!scale.empty()) {
        const std::string_view words = scale == "k"   ? "thousand"
                                       : scale == "bn" ? "billion"
                                       : scale == "m" || scale == "M" ? "million"
                                                                       : scale;
        out.append(whole);
        if (!fraction.empty()) out.append(".").append(fraction);
        out.append(" ").append(words).append(" ").append(currency.many);
        return;
    }
    const std::uint64_t units = to_number(whole);
    if (fraction.size() == 2 && !currency.cent.empty()) {
        const std::uint64_t cents = to_number(fraction);
        // Whole units are left out when there are only cents, so "$0.50" is "50 cents", while
        // "$0.00" still says "0 dollars".
        if (units > 0 || cents == 0) out.append(whole).append(" ").append(units == 1 ? currency.one : currency.many);
        if (cents > 0) {
            if (units > 0) out += ' ';
            out.append(fraction[0] == '0' ? fraction.substr(1) : fraction)
                .append(" ")
                .append(cents == 1 ? currency.cent : currency.cents);
        }
        return;
    }
    // A fraction of one digit, or of more than two, is a decimal and not cents, and it takes the
    // plural: "$1.5" is "1.5 dollars", "$1" is "1 dollar".
    out.append(whole);
    if (!fraction.empty()) out.append(".").append(fraction);
    out.append(" ").append(units == 1 && fraction.empty() ? currency.one : currency.many);
}

struct Unit {
    std::string_view symbol, one, many;
};
// Rows are found by exact comparison, so their order is free, but a symbol works only when the
// unit pattern lists it too.
constexpr std::array<Unit, 30> kUnits = {{
    {"km/h", "kilometer per hour", "kilometers per hour"},
    {"m/s²", "meter per second squared", "meters per second squared"},
    {"m/s^2", "meter per second squared", "meters per second squared"},
    {"m/s", "meter per second", "meters per second"},
    {"kWh", "kilowatt hour", "kilowatt hours"},
    {"kHz", "kilohertz", "kilohertz"},
    {"MHz", "megahertz", "megahertz"},
    {"GHz", "gigahertz", "gigahertz"},
    {"Hz", "hertz", "hertz"},
    {"°C", "degree Celsius", "degrees Celsius"},
    {"°F", "degree Fahrenheit", "degrees Fahrenheit"},
    {"km", "kilometer", "kilometers"},
    {"cm", "centimeter", "centimeters"},
    {"mm", "millimeter", "millimeters"},
    {"kg", "kilogram", "kilograms"},
    {"mg", "milligram", "milligrams"},
    {"ms", "millisecond", "milliseconds"},
    {"min", "minute", "minutes"},
    {"KB", "kilobyte", "kilobytes"},
    {"kB", "kilobyte", "kilobytes"},
    {"MB", "megabyte", "megabytes"},
    {"GB", "gigabyte", "gigabytes"},
    {"TB", "terabyte", "terabytes"},
    {"m", "meter", "meters"},
    {"g", "gram", "grams"},
    {"s", "second", "seconds"},
    {"h", "hour", "hours"},
    {"B", "byte", "bytes"},
    {"V", "volt", "volts"},
    {"W", "watt", "watts"},
}};

// A version's parts as numbers: "two point oh point one", "three point ten".
std::string version_words(std::string_view version) {
    std::string out;
    size_t start = 0;
    // After the last dot find gives npos and min turns it into the size, so the last part is still
    // taken and start then moves past the end. For "3.10" the parts are "3" and "10". No part may
    // be empty, as part[0] is read untested; the patterns ensure a digit on both sides of each
    // dot.
    while (start <= version.size()) {
        const size_t dot = std::min(version.size(), version.find('.', start));
        const std::string_view part = version.substr(start, dot - start);
        if (!out.empty()) out += " point ";
        if (part[0] == '0') {
            // "0" and "05" are said digit by digit, a zero as "oh".
            for (size_t k = 0; k < part.size(); ++k) {
                if (k > 0) out += ' ';
                out += part[k] == '0' ? "oh" : phonemize::number_words(static_cast<std::uint64_t>(part[k] - '0'));
            }
        } else {
            out += phonemize::number_words(to_number(part));
        }
        start = dot + 1;
    }
    return out;
}

int month_index(std::string_view name) {
    // Three letters tell the twelve months apart, so "Sept" finds September by "Sep". The result
    // counts from 0 and indexes the tables directly.
    for (size_t m = 0; m < kMonthNames.size(); ++m)
        if (kMonthNames[m].starts_with(name.substr(0, 3)) && name.size() >= 3) return static_cast<int>(m);
    return -1;
}

// "July fourth" or "the fourth of July", with the year after it.
std::optional<std::string> spoken_date(std::string_view month_name, std::string_view day_digits,
                                       std::string_view year_digits, bool comma, DateOrder order) {
    const int month = month_index(month_name);
    const std::uint64_t day = to_number(day_digits);
    // A day the month lacks gives no value and the caller keeps the text, as with "February 30".
    // The year is not considered, so February 29 passes in any year.
    if (month < 0 || day < 1 || day > static_cast<std::uint64_t>(kDaysInMonth[static_cast<size_t>(month)]))
        return std::nullopt;
    const std::string_view name = kMonthNames[static_cast<size_t>(month)];
    std::string out;
    // The wording follows the order and not the way the date was written: "July 4" is "the fourth
    // of July" unless the order is MonthFirst.
    if (order == DateOrder::MonthFirst) out.append(name).append(" ").append(phonemize::ordinal_words(day));
    else out.append("the ").append(phonemize::ordinal_words(day)).append(" of ").append(name);
    if (!year_digits.empty()) {
        out += comma && order == DateOrder::MonthFirst ? ", " : " ";
        out += phonemize::year_words(to_number(year_digits));
    }
    return out;
}

int roman_value(std::string_view numeral) {
    int total = 0;
    for (size_t i = 0; i < numeral.size(); ++i) {
        auto value = [](char c) { return c == 'I' ? 1 : c == 'V' ? 5 : c == 'X' ? 10 : 0; };
        const int here = value(numeral[i]);
        const int next = i + 1 < numeral.size() ? value(numeral[i + 1]) : 0;
        // A smaller numeral before a larger one is subtracted: "XIV" is 10 - 1 + 5 = 14.
        total += here < next ? -here : here;
    }
    return total;
}

bool is_year(std::uint64_t n) { return n >= 1000 && n <= 2099; }

}  // namespace

std::string read_written_numbers(std::string_view input, DateOrder order) {
    std::string text(input);
    // Every reading here but the numerals' needs a digit; most sentences
    // have none, and each pass is a search of the whole text.
    const bool digits = text.find_first_of("0123456789") != std::string::npos;
    if (!digits && text.find_first_of("IVX") == std::string::npos) return text;

    if (digits) {
    // Money goes before units, or the "5m" in "$5m" would be read as meters.
    text = replace_each(money_before(), text, [](std::string& out, const NumberGroups& g) {
        append_money(out, currency_of(g[1]), g[2], g[3], g[4]);
    });
    text = replace_each(money_after(), text, [](std::string& out, const NumberGroups& g) {
        append_money(out, currency_of("€"), g[1], g[2], {});
    });
    text = replace_each(unit(), text, [](std::string& out, const NumberGroups& g) {
        // Seconds only apart from their number: "1990s" is a decade.
        const bool attached = g[1].data() + g[1].size() == g[2].data();
        // Both groups point into the searched text, so touching ends mean nothing stood between
        // number and symbol. Then the row for "s" is passed over, no other row fits, and "1990s"
        // is copied unchanged, while "5 s" is "5 seconds".
        for (const Unit& row : kUnits) {
            if (row.symbol != g[2] || (attached && row.symbol == "s")) continue;
            out.append(g[1]).append(" ").append(g[1] == "1" ? row.one : row.many);
            return;
        }
        out += g[0];
    });

    // The pattern refuses a day followed by a dash and another digit, so "May 10-12" goes
    // untouched to the range pass below and becomes "May 10 to 12".
    text = replace_each(month_day(), text, [&](std::string& out, const NumberGroups& g) {
        const bool comma = g[0].find(',') != std::string_view::npos;
        if (auto date = spoken_date(g[1], g[2], g[3], comma, order)) out += *date;
        else out += g[0];
    });
    text = replace_each(day_month(), text, [&](std::string& out, const NumberGroups& g) {
        if (auto date = spoken_date(g[2], g[1], g[3], false, order)) out += *date;
        else out += g[0];
    });

    // Two numbers and a dot may be a plain decimal, so a version of that shape needs a "v" or a
    // name before it; three or more parts are enough by themselves.
    text = replace_each(prefixed_version(), text,
                        [](std::string& out, const NumberGroups& g) { out += "version " + version_words(g[1]); });
    text = replace_each(dotted_version(), text,
                        [](std::string& out, const NumberGroups& g) { out += version_words(g[1]); });
    text = replace_each(named_version(), text, [](std::string& out, const NumberGroups& g) {
        // Group 1 is the white space before the name, which the match took in and which has to be
        // put back. The pattern wants something before that space, so "uses Python 3.10" is read
        // "three point ten" but a name that opens the text is left alone.
        out.append(g[1]).append(g[2]).append(" ").append(version_words(g[3]));
    });

    // The pattern passes over chains such as "555-12-34". When both ends are four-digit years from
    // 1000 to 2099 they become words, as in "1914-1918"; other ends stay digits, so "10-20" is "10
    // to 20".
    text = replace_each(range(), text, [](std::string& out, const NumberGroups& g) {
        const std::uint64_t from = to_number(g[1]), to = to_number(g[2]);
        if (g[1].size() == 4 && g[2].size() == 4 && is_year(from) && is_year(to))
            out += phonemize::year_words(from) + " to " + phonemize::year_words(to);
        else
            out.append(g[1]).append(" to ").append(g[2]);
    });
    }

    text = replace_each(numbered_heading(), text, [](std::string& out, const NumberGroups& g) {
        const int value = roman_value(g[2]);
        // The pattern takes any run of I, V and X, so a sum above 39, as from "XXXX", is left as
        // written.
        if (value < 1 || value > 39) {
            out += g[0];
            return;
        }
        out.append(g[1]).append(" ").append(phonemize::number_words(static_cast<std::uint64_t>(value)));
    });
    return replace_each(regnal_name(), text, [](std::string& out, const NumberGroups& g) {
        const int value = roman_value(g[2]);
        out.append(g[1]).append(" the ").append(phonemize::ordinal_words(static_cast<std::uint64_t>(value)));
    });
}

}  // namespace tts::speech_notation
