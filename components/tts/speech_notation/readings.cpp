/*
 * Holds tables of spoken forms and the readers that use them, turning letters, acronyms, chemical
 * formulas and mathematical symbols into English words. read_acronym and read_chemical_formula
 * both rely on letter_names for spelling; the formula reader first checks each symbol with
 * is_element_symbol and hands back the word unchanged when something does not fit.
 * replace_symbol_words stands apart and runs its replacements over a whole text.
 */
#include "tts/internal/speech_notation/readings.h"

#include <vector>

#include "common/text_replace.h"
#include "common/unicode.h"

namespace tts::speech_notation {

const std::array<std::string_view, 26> kLetterNames = {
    "ay", "bee", "see", "dee", "ee",  "eff", "gee", "aitch", "eye", "jay",        "kay", "ell", "em",
    "en", "oh",  "pee", "cue", "ar",  "ess", "tee", "you",   "vee", "double you", "ex",  "why", "zee"};

const std::array<std::string_view, 10> kDigitWords = {"zero", "one", "two",   "three", "four",
                                                      "five", "six", "seven", "eight", "nine"};

// Each symbol has a space on both sides, also where the pieces join and at the two ends, because
// is_element_symbol searches for the symbol with its spaces. Without the leading one, "H" would
// not be found.
const std::string_view kElementSymbols =
    " H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr"
    " Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm Yb Lu"
    " Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No Lr"
    " Rf Db Sg Bh Hs Mt Ds Rg Cn Nh Fl Mc Lv Ts Og ";

// Applied from top to bottom, each row to the result of those before. A key that begins with
// another key must come first, or the shorter one would eat its start. The size must match the
// list: a missing row would be an empty pair, and an empty key is found in any text. The spaces
// turn "x=2" into "x equals 2".
const std::array<std::pair<std::string_view, std::string_view>, 68> kSymbolWords = {{
    {"\\alpha", " alpha "},
    {"\\beta", " beta "},
    {"\\gamma", " gamma "},
    {"\\sigma", " sigma "},
    {"\\mu", " mu "},
    {"\\rho", " rho "},
    {"\\phi", " phi "},
    {"\\psi", " psi "},
    {"\\omega", " omega "},
    {"\\Delta", " delta "},
    {"\\partial", " partial derivative "},
    {"\\infty", " infinity "},
    {"\\pi", " pi "},
    {"\\theta", " theta "},
    {"\\lambda", " lambda "},
    {"\\times", " times "},
    {"\\cdot", " times "},
    {"\\div", " divided by "},
    {"\\pm", " plus or minus "},
    {"\\leq", " less than or equal to "},
    {"\\geq", " greater than or equal to "},
    {"\u00B2", " squared "},
    {"\u00B3", " cubed "},
    {"\u03C0", " pi "},
    {"\u03B8", " theta "},
    {"\u03BB", " lambda "},
    {"\u03B1", " alpha "},
    {"\u03B2", " beta "},
    {"\u03B3", " gamma "},
    {"\u0394", " delta "},
    {"\u03B5", " epsilon "},
    {"\u03BC", " mu "},
    {"\u03C1", " rho "},
    {"\u03C3", " sigma "},
    {"\u03C4", " tau "},
    {"\u03C6", " phi "},
    {"\u03C8", " psi "},
    {"\u03C9", " omega "},
    {"\u03A9", " ohm "},
    {"\u210F", " h bar "},
    {"\u00C5", " angstrom "},
    {"\u226A", " much less than "},
    {"\u226B", " much greater than "},
    {"\u221D", " is proportional to "},
    {"\u2207", " del "},
    {"\u21CC", " is in equilibrium with "},
    {"\u27F6", " yields "},
    {"\u27F9", " yields "},
    {"\u00B1", " plus or minus "},
    {"\u2264", " less than or equal to "},
    {"\u2265", " greater than or equal to "},
    {"\u2260", " not equal to "},
    {"<", " less than "},
    {">", " greater than "},
    {"\u2248", " approximately equals "},
    {"\u00D7", " times "},
    {"\u00F7", " divided by "},
    {"\u2212", " minus "},
    {"\u2192", " gives "},
    {"\u221E", " infinity "},
    {"\u222B", " integral of "},
    {"\u2211", " sum of "},
    {"\u2202", " partial derivative "},
    {"\u00A7", " section "},
    {"\u00B0", " degrees "},
    {"=", " equals "},
    {"+", " plus "},
    {"%", " percent "},
}};

namespace {

struct SpecialReading {
    std::string_view acronym;
    std::string_view reading;
};
// Compared whole and with case, before any spelling: "mRNA" gives "messenger ar en ay", while
// "RNA" has no row and is spelled out as "ar en ay".
constexpr std::array<SpecialReading, 5> kSpecialReadings = {{{"RNAi", "ar en ay interference"},
                                                             {"mRNA", "messenger ar en ay"},
                                                             {"tRNA", "transfer ar en ay"},
                                                             {"rRNA", "ribosomal ar en ay"},
                                                             {"JSON", "jay son"}}};

bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }

// 0 to 9 for an ASCII or subscript digit, -1 otherwise.
int digit_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    // The subscript digits are consecutive code points, so U+2082 gives 2 and a formula reads the
    // same with subscripts as with plain digits.
    if (c >= U'\u2080' && c <= U'\u2089') return static_cast<int>(c - U'\u2080');
    return -1;
}

}  // namespace

// A space inside the symbol is refused, since "H He" would otherwise match across two neighbours.
// Case counts: "Co" is found, "CO" is not.
bool is_element_symbol(std::string_view symbol) {
    if (symbol.empty() || symbol.find(' ') != std::string_view::npos) return false;
    std::string needle;
    needle.reserve(symbol.size() + 2);
    needle += ' ';
    needle += symbol;
    needle += ' ';
    return kElementSymbols.find(needle) != std::string_view::npos;
}

std::string letter_names(std::string_view word) {
    std::string out;
    bool first = true;
    for (size_t pos = 0; pos < word.size();) {
        char32_t c = common::next_code_point(word, pos);
        if (!first) out += ' ';
        first = false;
        if (is_ascii_upper(c)) out += kLetterNames[c - U'A'];
        else if (is_ascii_lower(c)) out += kLetterNames[c - U'a'];
    }
    return out;
}

std::string read_acronym(std::string_view acronym) {
    for (const auto& special : kSpecialReadings)
        if (special.acronym == acronym) return std::string(special.reading);
    return letter_names(acronym);
}

// Reads "H2O" as "aitch two oh". It is all or nothing: the first part that is no known symbol
// returns the word as it came, and the pieces gathered so far are dropped.
std::string read_chemical_formula(std::string_view word) {
    std::vector<std::string> spoken;
    int symbols = 0;
    bool digit_seen = false;
    size_t pos = 0;
    while (pos < word.size()) {
        size_t start = pos;
        char32_t c = common::next_code_point(word, pos);
        if (!is_ascii_upper(c)) return std::string(word);
        // A lowercase letter that follows is taken into the symbol, with no second try without it.
        // So "CO2" is C and O, but "Co2" is the one symbol Co.
        if (pos < word.size() && is_ascii_lower(static_cast<unsigned char>(word[pos]))) ++pos;
        std::string_view symbol = word.substr(start, pos - start);
        if (!is_element_symbol(symbol)) return std::string(word);
        spoken.push_back(letter_names(symbol));
        // Digits are read singly, not as a number: "C12" gives "see one two". pos moves on only
        // once a digit is confirmed, so the character that ends the run is left for the next
        // symbol.
        while (pos < word.size()) {
            size_t next = pos;
            int digit = digit_value(common::next_code_point(word, next));
            if (digit < 0) break;
            spoken.emplace_back(kDigitWords[static_cast<size_t>(digit)]);
            digit_seen = true;
            pos = next;
        }
        ++symbols;
    }
    // A digit and two symbols are the least that counts as a formula, so "CO" and "B2" come back
    // unchanged. Repeats of an element count again, so "HOH2" has three symbols.
    if (!digit_seen || symbols < 2) return std::string(word);
    std::string out;
    for (const auto& piece : spoken) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

std::string replace_symbol_words(std::string_view text) {
    std::string out(text);
    for (const auto& [from, to] : kSymbolWords)
        if (out.find(from) != std::string::npos) out = common::replace_all(out, from, to);
    return out;
}

}  // namespace tts::speech_notation
