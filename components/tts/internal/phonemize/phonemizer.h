// The English phonemizer: one sentence to the phoneme string the acoustic
// model reads. Lexicon first; words it lacks are spelled (acronyms), derived
// from an entry (respellings, inflections, hyphen parts, a split into up to
// three entries), read by espeak-ng in the voice's accent or, last, sounded
// out by letter-to-sound rules.
//
// Built once from a lexicon text and then only read: any number of threads
// may use one instance at the same time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tts/internal/phonemize/espeak_english.h"

namespace tts::phonemize {

// Deliberately not noexcept: the standard library then keeps each entry's
// hash beside it, so building and searching the lexicon walks a bucket
// without hashing every word it passes.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using TextMap = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;
// Words and pronunciations kept in one block of text that the phonemizer
// owns: one allocation for the whole lexicon instead of one or two a word.
using LexiconMap = std::unordered_map<std::string_view, std::string_view, TextHash>;

// One token of a sentence: a word (never empty, never starting or ending
// with an apostrophe or hyphen) or one of ! , . : ; ? and the em dash.
struct Tok {
    enum class Kind : std::uint8_t { Word, Punct };
    Kind kind = Kind::Word;
    std::string text;     // Word
    char32_t mark = 0;    // Punct

    static Tok word(std::string text) { return Tok{Kind::Word, std::move(text), 0}; }
    static Tok punct(char32_t mark) { return Tok{Kind::Punct, {}, mark}; }
    bool operator==(const Tok&) const = default;
};

class Phonemizer {
public:
    // Lexicon text: one "word sym sym ..." entry a line; lines that are no
    // entry are skipped and the first entry of a word wins. Never fails.
    static Phonemizer from_lexicon_str(std::string_view text);
    // The same, and a word that no lexicon step gives is asked of espeak-ng
    // in `accent` before the letter-to-sound rules.
    static Phonemizer from_lexicon_str(std::string_view text, Accent accent);

    // The lexicon points into the phonemizer's own text: it moves, and is
    // not copied.
    Phonemizer(Phonemizer&&) = default;
    Phonemizer& operator=(Phonemizer&&) = default;
    Phonemizer(const Phonemizer&) = delete;
    Phonemizer& operator=(const Phonemizer&) = delete;

    // Phonemes of one sentence: words joined by single spaces, punctuation
    // directly after its word. Empty for an empty or unpronounceable text.
    std::string morvane_phonemes(std::string_view text) const;

    // Pronunciation of one token word; may be empty.
    std::string word(std::string_view word) const;

    // Word as written in the lexicon to its symbols without spaces.
    LexiconMap lexicon;
    // Built-in pronunciations that win over the lexicon, with their spaces.
    TextMap overrides;
    // espeak-ng's accent for words the lexicon steps miss; none goes
    // straight to the letter-to-sound rules.
    std::optional<Accent> espeak_accent;

private:
    Phonemizer() = default;
    std::optional<std::string> compound_split(std::string_view lower) const;

    std::unique_ptr<char[]> text_;  // what `lexicon` points into
};

std::vector<Tok> tokenize(std::string_view text);

// American and British respellings of a lower-case word, in rule order.
std::vector<std::string> spelling_variants(std::string_view word);

// The inflected word built on the lexicon entry of its stem, or none.
std::optional<std::string> suffix_phonemes(const Phonemizer& phonemizer, std::string_view word);

// Rule-based pronunciation of a lower-case word, symbols separated by spaces.
std::string letter_to_sound(std::string_view word);

}  // namespace tts::phonemize
