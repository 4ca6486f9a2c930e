/*
 * Checks the tables and small readers that turn element symbols, letters, acronyms, formulas and
 * signs into spoken words. Three of the four tests run pairs of input and expected text through
 * one function, and a failing pair prints its input. The functions are called directly on a whole
 * string, so nothing here covers finding a word inside a sentence. A formula or sign that is not
 * read comes back unchanged, which is why many pairs have equal halves.
 */
#include "tts/internal/speech_notation/readings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace sn = tts::speech_notation;

namespace readings_test {

struct Case {
    std::string input;
    std::string expected;
};

TEST(Readings, ElementSymbolsText) {
    // The length follows from the layout: 14 one-letter and 104 two-letter symbols give 222
    // letters, and a space before each of the 118 symbols plus one at the end gives 119 more, 341
    // in all.
    EXPECT_EQ(sn::kElementSymbols.size(), 341u);
    EXPECT_TRUE(sn::kElementSymbols.starts_with(" H He Li "));
    EXPECT_TRUE(sn::kElementSymbols.ends_with(" Lv Ts Og "));
    std::vector<std::string> symbols;
    std::string current;
    // Skipping the leading space lets each remaining space end a symbol. With it, the first entry
    // would be empty and every index below would shift by one. The trailing space pushes the last
    // symbol, so nothing is left over after the loop.
    for (char c : sn::kElementSymbols.substr(1)) {
        if (c == ' ') {
            symbols.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    EXPECT_EQ(symbols.size(), 118u);
    EXPECT_EQ(std::set<std::string>(symbols.begin(), symbols.end()).size(), 118u);
    // The index is the atomic number less one: iron is 26, so it stands at 25.
    EXPECT_EQ(symbols[25], "Fe");
    EXPECT_EQ(symbols[78], "Au");
    EXPECT_EQ(symbols[112], "Nh");
    EXPECT_EQ(symbols[114], "Mc");

    for (std::string_view yes : {"H", "Co", "Og", "Ts", "Nh", "U"}) EXPECT_TRUE(sn::is_element_symbol(yes)) << yes;
    // "H He" occurs in the table text itself, so a bare substring search would wrongly accept it.
    // Case matters too: "Co" is a symbol, "CO" is not.
    for (std::string_view no : {"co", "CO", "M", "D", "Xx", "", " ", "H He", "He "})
        EXPECT_FALSE(sn::is_element_symbol(no)) << no;
}

TEST(Readings, LetterNamesAndAcronyms) {
    // A digit has no name but still takes a place between separators, so "A1B" gives two spaces in
    // the middle.
    std::vector<Case> letters = {
        {"Na", "en ay"},
        {"W", "double you"},
        {"abcdefghijklm", "ay bee see dee ee eff gee aitch eye jay kay ell em"},
        {"NOPQRSTUVWXYZ", "en oh pee cue ar ess tee you vee double you ex why zee"},
        {"A1B", "ay  bee"},
        {"", ""},
    };
    for (const auto& c : letters) EXPECT_EQ(sn::letter_names(c.input), c.expected) << c.input;

    // Whole-word readings are matched with their case: "JSON" is spoken as a word while "json" is
    // spelled out.
    std::vector<Case> acronyms = {
        {"DNA", "dee en ay"},         {"CPU", "see pee you"},
        {"SQL", "ess cue ell"},       {"RNA", "ar en ay"},
        {"RNAi", "ar en ay interference"}, {"mRNA", "messenger ar en ay"},
        {"tRNA", "transfer ar en ay"}, {"rRNA", "ribosomal ar en ay"},
        {"JSON", "jay son"},          {"json", "jay ess oh en"},
    };
    for (const auto& c : acronyms) EXPECT_EQ(sn::read_acronym(c.input), c.expected) << c.input;
}

TEST(Readings, ChemicalFormulas) {
    // Digits are read one at a time, so 12 becomes "one two", and subscript digits read like plain
    // ones. A refused input comes back whole, not partly read.
    std::vector<Case> cases = {
        {"H2O", "aitch two oh"},
        {"H\u2082O", "aitch two oh"},
        {"CO2", "see oh two"},
        {"H2SO4", "aitch two ess oh four"},
        {"Fe2O3", "eff ee two oh three"},
        {"C6H12O6", "see six aitch one two oh six"},
        {"NaCl2", "en ay see ell two"},
        {"C\u2086H\u2081\u2082O\u2086", "see six aitch one two oh six"},
        // One symbol is not enough.
        {"B12", "B12"},
        {"U235", "U235"},
        {"H2", "H2"},
        // Something that does not start an element symbol stops the reading.
        {"MP3", "MP3"},
        {"COVID19", "COVID19"},
        {"H2o", "H2o"},
        // Digits are needed.
        {"NaCl", "NaCl"},
        {"CO", "CO"},
        {"2H2O", "2H2O"},
        {"H2-O", "H2-O"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sn::read_chemical_formula(c.input), c.expected) << c.input;
}

TEST(Readings, SymbolWords) {
    EXPECT_EQ(sn::kSymbolWords.size(), 68u);
    // One space at each end keeps a spoken word apart from its neighbours, as in "90 degrees ".
    // The replacement does not merge spaces, so in the first case below "alpha" and "plus" stand
    // three apart: two from padding and one from the text.
    for (const auto& [text, spoken] : sn::kSymbolWords) {
        EXPECT_TRUE(spoken.starts_with(' ') && spoken.ends_with(' ')) << text;
        EXPECT_FALSE(spoken.starts_with("  ") || spoken.ends_with("  ")) << text;
    }

    std::vector<Case> cases = {
        {"\u03B1 + \u03B2 = \u03B3", " alpha   plus   beta   equals   gamma "},
        {"50%", "50 percent "},
        {"90\u00B0", "90 degrees "},
        {"\\delta", "\\delta"},
        {"\\epsilon and \\tau", "\\epsilon and \\tau"},
        {"\\Delta", " delta "},
        {"\u0394G", " delta G"},
        {"\\alpha\\beta", " alpha  beta "},
        {"\\partial f", " partial derivative  f"},
        {"\\pi r^2", " pi  r^2"},
        {"a \\leq b, c \\geq d", "a  less than or equal to  b, c  greater than or equal to  d"},
        {"\\pm 1 \u00B1 2", " plus or minus  1  plus or minus  2"},
        {"x \u2260 y \u2248 z", "x  not equal to  y  approximately equals  z"},
        {"1 < 2 > 0", "1  less than  2  greater than  0"},
        {"2 \u00D7 3 \u00F7 4 \u2212 1", "2  times  3  divided by  4  minus  1"},
        {"A \u2192 B \u21CC C \u27F6 D", "A  gives  B  is in equilibrium with  C  yields  D"},
        {"\u2211 \u222B \u2202 \u2207 \u221E", " sum of   integral of   partial derivative   del   infinity "},
        {"\u00A7 4", " section  4"},
        {"5 \u03A9 and 2 \u00C5", "5  ohm  and 2  angstrom "},
        {"\u210F \u226A 1 \u226B \u221D", " h bar   much less than  1  much greater than   is proportional to "},
        {"\u00B5m", "\u00B5m"},
        {"plain words", "plain words"},
    };
    for (const auto& c : cases) EXPECT_EQ(sn::replace_symbol_words(c.input), c.expected) << c.input;
}

}  // namespace readings_test
