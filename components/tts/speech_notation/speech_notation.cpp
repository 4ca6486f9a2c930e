/*
 * Rewrites technical notation as speakable words: heading numbers are dropped, while powers,
 * fractions, LaTeX, formulas and the like become phrases. for_speech makes the text valid UTF-8
 * and sends it through a long run of passes, each searching the whole text and returning a new
 * string for the next. The order carries meaning, since a later pattern works on words and spaces
 * an earlier one put in, and a general pattern would break up what a special one needs whole.
 * needs_updated_audio runs none of these passes; it tests the raw input against one pattern of its
 * own.
 */
#include "tts/speech_notation/speech_notation.h"

#include <fmt/format.h>

#include <iterator>
#include <vector>

#include "common/unicode.h"
#include "tts/internal/phonemize/normalize.h"
#include "tts/internal/speech_notation/pattern.h"
#include "tts/internal/speech_notation/readings.h"

namespace tts::speech_notation {
namespace {

using Groups = std::vector<std::string_view>;

// Each pattern has its own slot, filled by the first caller (the others wait)
// and deliberately never freed, so threads still speaking at exit are safe.
#define QD_NOTATION_PATTERN(name, source)                \
    const Pattern& name() {                              \
        static const Pattern* pattern = new Pattern(source); \
        return *pattern;                                 \
    }

// The heading patterns capture the letter or word after the number, because the match consumes it
// and the pass has to put it back. With a stop after the second level any letter may follow;
// without one it takes a capitalised word of three letters or more, so "3.2 Methods" becomes
// "Methods" while "2.5 kg" stays.
QD_NOTATION_PATTERN(heading_three_levels, R"re(^\s*\d+(?:\.\d+){2,}\.?\s+([A-Za-z]))re")
QD_NOTATION_PATTERN(heading_two_levels_dot, R"re(^\s*\d+\.\d+\.\s+([A-Za-z]))re")
// Not before a number word: "2.5 Million users" is a number, not a heading.
QD_NOTATION_PATTERN(heading_two_levels_word,
                    R"re(^\s*\d+\.\d+\.?\s+(?!(?:Hundred|Thousand|Million|Billion|Trillion|Percent)\b)([A-Z][a-z]{2,}\b))re")
QD_NOTATION_PATTERN(acronyms,
                    R"re(\b(?:DNA|RNA|ATP|ADP|NADH|PCR|RNAi|mRNA|tRNA|rRNA|MRI|ECG|EKG|EEG|ICU|CPR|CT|GDP|CEO|CFO|LLC|PDF|USB|CPU|GPU|RAM|HTTP|HTTPS|URL|API|SQL|HTML|CSS|JSON|TCP|UDP|DNS|SSH|OOP|BFS|DFS|BST|AVL|IDE|CLI|SDK|LLM|NLP|CNN|RNN)\b)re")
QD_NOTATION_PATTERN(scientific, R"re(\b([0-9]+(?:\.[0-9]+)?)[eE]([+-]?[0-9]+)\b)re")
QD_NOTATION_PATTERN(big_o, R"re(\bO\(\s*(1|n\^2|n²|n\s*log\s*n|log\s*n|n)\s*\))re")
QD_NOTATION_PATTERN(latex_fraction, R"re(\\frac\s*\{([^{}]+)\}\s*\{([^{}]+)\})re")
QD_NOTATION_PATTERN(latex_sqrt, R"re(\\sqrt\s*\{([^{}]+)\})re")
QD_NOTATION_PATTERN(mass_energy, R"re(\bmc(?:²|\^\{?2\}?))re")
QD_NOTATION_PATTERN(definite_integral, R"re(\\int_\{([^{}]+)\}\^\{([^{}]+)\})re")
QD_NOTATION_PATTERN(braced_subscript, R"re(([A-Za-z])_\{([^{}]+)\})re")
QD_NOTATION_PATTERN(char_subscript, R"re(([A-Za-z])_([A-Za-z0-9]))re")
QD_NOTATION_PATTERN(braced_power, R"re(\^\{([^{}]+)\})re")
QD_NOTATION_PATTERN(superscripts, R"re(([⁻⁰¹²³⁴⁵⁶⁷⁸⁹]+))re")
QD_NOTATION_PATTERN(caret_power, R"re(\^\{?(-?[0-9]+)\}?)re")
QD_NOTATION_PATTERN(numeric_fraction, R"re(([0-9₀-₉]+)\s*/\s*([0-9₀-₉]+))re")
QD_NOTATION_PATTERN(letter_fraction, R"re(\b([A-Za-z])\s*/\s*([A-Za-z])\b)re")
QD_NOTATION_PATTERN(spaced_minus, R"re(\s+[-−]\s+)re")
QD_NOTATION_PATTERN(negative_number, R"re((^|[^A-Za-z0-9])-([0-9]))re")
QD_NOTATION_PATTERN(product, R"re(([A-Za-z0-9])\s*\*\s*([A-Za-z0-9]))re")
QD_NOTATION_PATTERN(root_sign, R"re(√\s*([[:alnum:].]+))re")
QD_NOTATION_PATTERN(chemical_formula, R"re(\b[A-Z][A-Za-z0-9₀-₉]*[0-9₀-₉][A-Za-z0-9₀-₉]*\b)re")
QD_NOTATION_PATTERN(micro_prefix, R"re(μ([A-Za-z]))re")
QD_NOTATION_PATTERN(
    updated_notation,
    R"re((^\s*\d+\.\d+)|[\^_\\⁻⁰¹⁴⁵⁶⁷⁸⁹<>μ]|(\s[-−]\s)|(-\d)|([0-9][eE][+-]?[0-9])|([A-Za-z0-9]\s*[/\*]\s*[A-Za-z0-9]))re")

#undef QD_NOTATION_PATTERN

// "2" reads squared, "3" cubed, anything else as a power of that text.
void append_power(std::string& out, std::string_view power) {
    if (power == "3") out += " cubed ";
    else if (power == "2") out += " squared ";
    else fmt::format_to(std::back_inserter(out), " to the power of {} ", power);
}

// A replacement that is a template: each "{}" takes the next named group.
template <size_t N>
std::string fill_pass(const Pattern& pattern, std::string_view text, std::string_view templ,
                      const int (&group_numbers)[N]) {
    // Holes are searched in the template alone, so braces inside captured text are not taken for
    // one. For "x_i", "{} sub {}" and groups 1 and 2 it appends "x", " sub " and "i". Each number
    // must be a group the pattern has, as it indexes g unchecked.
    return replace_each(pattern, text, [&](std::string& out, const Groups& g) {
        size_t next = 0;
        size_t pos = 0;
        while (true) {
            size_t hole = templ.find("{}", pos);
            if (hole == std::string_view::npos || next == N) break;
            out.append(templ, pos, hole - pos);
            out += g[static_cast<size_t>(group_numbers[next++])];
            pos = hole + 2;
        }
        out.append(templ, pos);
    });
}

std::string fixed_pass(const Pattern& pattern, std::string_view text, std::string_view replacement) {
    return replace_each(pattern, text, [&](std::string& out, const Groups&) { out += replacement; });
}

std::string big_o_reading(std::string_view klass) {
    klass = common::trim_unicode_whitespace(klass);
    if (klass == "n^2" || klass == "n²") return "big oh of en squared";
    if (klass == "n") return "big oh of en";
    if (klass == "1") return "big oh of one";
    if (klass.starts_with("log")) return "big oh of log en";
    return "big oh of en log en";
}

// Superscript digits and minus as plain text ("⁻¹" gives "minus 1").
std::string plain_superscripts(std::string_view text) {
    std::string out;
    for (size_t pos = 0; pos < text.size();) {
        char32_t c = common::next_code_point(text, pos);
        // One, two and three lie outside the run from U+2074 to U+2079, and zero is not next to
        // four, so these have cases of their own. Within the run the offset gives the digit:
        // U+2077 is 3 past U+2074, so '4' + 3 is '7'.
        switch (c) {
            case U'\u2070': out += '0'; break;
            case U'\u00B9': out += '1'; break;
            case U'\u00B2': out += '2'; break;
            case U'\u00B3': out += '3'; break;
            case U'\u207B': out += "minus "; break;
            default:
                if (c >= U'\u2074' && c <= U'\u2079') out += static_cast<char>('4' + (c - U'\u2074'));
                else common::append_utf8(out, c);
        }
    }
    return out;
}

// A proper fraction of small numbers as said, "three quarters", "two
// thirds", "one half"; any other quotient "{} divided by {}".
void append_fraction(std::string& out, std::string_view top, std::string_view bottom) {
    auto value = [](std::string_view digits) -> std::uint64_t {
        std::uint64_t n = 0;
        for (size_t pos = 0; pos < digits.size();) {
            const char32_t c = common::next_code_point(digits, pos);
            const char32_t d = c >= U'\u2080' && c <= U'\u2089' ? c - U'\u2080' : c - U'0';
            // Checked before the multiplication, so n stays near ten billion at most and cannot
            // overflow. The 0 returned for a larger number sends the caller to "divided by".
            if (n > 1'000'000'000) return 0;
            n = n * 10 + d;
        }
        return n;
    };
    const std::uint64_t numerator = value(top), denominator = value(bottom);
    // Only proper fractions with a denominator from 2 to 20 are said as parts: "3/4" is "three
    // quarters", but "24/7" and "1/50" keep their digits around "divided by".
    if (numerator == 0 || denominator < 2 || denominator > 20 || numerator >= denominator ||
        top.size() > 2 || bottom.size() > 2) {
        fmt::format_to(std::back_inserter(out), "{} divided by {}", top, bottom);
        return;
    }
    out += phonemize::number_words(numerator);
    out += ' ';
    std::string part = denominator == 2 ? "half" : denominator == 4 ? "quarter" : phonemize::ordinal_words(denominator);
    if (numerator > 1) part = denominator == 2 ? "halves" : part + "s";
    out += part;
}

std::string mass_energy_pass(std::string_view text) { return fixed_pass(mass_energy(), text, "em see squared"); }

std::string caret_power_pass(std::string_view text) {
    return replace_each(caret_power(), text, [](std::string& out, const Groups& g) { append_power(out, g[1]); });
}

}  // namespace

std::string for_speech(std::string_view input) {
    std::string text = common::is_valid_utf8(input) ? std::string(input) : common::to_utf8_lossy(input);

    text = fill_pass(heading_three_levels(), text, "{}", {1});
    text = fill_pass(heading_two_levels_dot(), text, "{}", {1});
    text = fill_pass(heading_two_levels_word(), text, "{}", {1});
    text = replace_each(acronyms(), text, [](std::string& out, const Groups& g) { out += read_acronym(g[0]); });
    // A negative exponent keeps its hyphen here: "1e-5" ends in "of -5", and the negative number
    // pass further down turns that into "minus 5".
    text = fill_pass(scientific(), text, "{} times ten to the power of {}", {1, 2});
    // Has to come before the power passes, which would turn the "n^2" inside the brackets into "n
    // squared" and leave nothing for big_o() to match.
    text = replace_each(big_o(), text, [](std::string& out, const Groups& g) { out += big_o_reading(g[1]); });
    // Four rounds, so fractions and roots nested four deep are read from the
    // inside out.
    for (int round = 0; round < 4; ++round) {
        // Both patterns refuse braces inside their arguments, so only an innermost form matches,
        // and its replacement has no braces. In "\frac{\sqrt{2}}{3}" the first round reads the
        // root, and the second can then read the fraction.
        text = fill_pass(latex_fraction(), text, " ( {} ) divided by ( {} ) ", {1, 2});
        text = fill_pass(latex_sqrt(), text, " square root of {} ", {1});
    }
    // Ahead of the powers, or "mc²" would be read as "mc squared".
    text = mass_energy_pass(text);
    // Ahead of the subscripts, which would otherwise take the "t_{0}" out of "\int_{0}^{1}".
    text = fill_pass(definite_integral(), text, " integral from {} to {} of ", {1, 2});
    text = fill_pass(braced_subscript(), text, "{} sub {}", {1, 2});
    text = fill_pass(char_subscript(), text, "{} sub {}", {1, 2});
    text = replace_each(braced_power(), text, [](std::string& out, const Groups& g) { append_power(out, g[1]); });
    text = replace_each(superscripts(), text,
                        [](std::string& out, const Groups& g) { append_power(out, plain_superscripts(g[1])); });
    // Before the negative numbers: given "x^-1", that pass would put " minus " between the caret
    // and the 1, and this pattern would no longer match.
    text = caret_power_pass(text);
    text = replace_each(numeric_fraction(), text, [](std::string& out, const Groups& g) { append_fraction(out, g[1], g[2]); });
    text = fill_pass(letter_fraction(), text, "{} divided by {}", {1, 2});
    text = fixed_pass(spaced_minus(), text, " minus ");
    // Group 1 is the character before the hyphen, or nothing at the start of the text, and is put
    // back. A letter or digit there rules the match out, so "3-4" keeps its hyphen.
    text = fill_pass(negative_number(), text, "{} minus {}", {1, 2});
    // Matches do not overlap, so the second round reads what the first left
    // ("a*b*c").
    for (int round = 0; round < 2; ++round) text = fill_pass(product(), text, "{} times {}", {1, 2});
    text = fill_pass(root_sign(), text, " square root of {} ", {1});
    text = replace_each(chemical_formula(), text,
                        [](std::string& out, const Groups& g) { out += read_chemical_formula(g[0]); });
    text = mass_energy_pass(text);
    text = caret_power_pass(text);
    text = fill_pass(micro_prefix(), text, " micro {}", {1});
    return replace_symbol_words(text);
}

// True when the raw text holds one of the forms in updated_notation(). That pattern is a list
// apart from the passes above: a new pass does not extend it, and forms it leaves out, such as
// "H2O" or "√2", give false on their own.
bool needs_updated_audio(std::string_view input) {
    if (!common::is_valid_utf8(input)) return updated_notation().search(common::to_utf8_lossy(input));
    return updated_notation().search(input);
}

}  // namespace tts::speech_notation
