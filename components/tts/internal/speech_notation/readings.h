// Spoken readings of acronyms, chemical formulas and symbols: letters by
// their English names, formula digits as digit words, symbols, Greek letters
// and a few LaTeX commands as English words. All lower case, ready for the
// English phonemizer. Everything here is constant data and pure functions,
// safe from any number of threads.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace tts::speech_notation {

// The spoken name of each ASCII letter, a to z (the same for upper case).
extern const std::array<std::string_view, 26> kLetterNames;
// "zero" to "nine", for the ASCII digits and the subscript digits U+2080..U+2089.
extern const std::array<std::string_view, 10> kDigitWords;
// The 118 element symbols in order of atomic number, each between single
// spaces: " H He Li ... Lv Ts Og ".
extern const std::string_view kElementSymbols;
// The 68 ordered substitutions of the last notation pass: text, spoken form.
extern const std::array<std::pair<std::string_view, std::string_view>, 68> kSymbolWords;

// Whether `symbol` is an element symbol (case-sensitive: "Co" is, "CO" is not).
bool is_element_symbol(std::string_view symbol);

// The letter name of every character of `word`, joined by single spaces
// ("Na" gives "en ay"); a character that is not an ASCII letter gives an
// empty name.
std::string letter_names(std::string_view word);

// RNAi, mRNA, tRNA, rRNA and JSON have readings of their own; every other
// acronym is read by its letters.
std::string read_acronym(std::string_view acronym);

// "H2O" gives "aitch two oh". A word is read only when it is made entirely of
// element symbols, each optionally followed by ASCII or subscript digits,
// with at least two symbols and at least one digit; any other word comes
// back unchanged.
std::string read_chemical_formula(std::string_view word);

// Every kSymbolWords text replaced by its spoken form, one pair after
// another in order (plain substring replacement, left to right).
std::string replace_symbol_words(std::string_view text);

}  // namespace tts::speech_notation
