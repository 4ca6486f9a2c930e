// The English phonemizer: one sentence to the phoneme string the acoustic
// model reads. Each word is tagged with its part of speech and read by the
// lexicon's entry for that role, in its own case first; words the lexicon
// lacks are spelled (acronyms), built on an entry (inflections, hyphen
// parts), read whole by espeak-ng in the voice's accent or, where espeak-ng
// gives nothing, derived from respellings, a split into up to three entries
// or, last, letter-to-sound rules.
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
#include "tts/internal/phonemize/tagger.h"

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

// A word's reading in one part of speech ("VERB", "NOUN", "VBD", "DT"...,
// or "None": the word with no word after it). An empty reading means the
// role has none of its own: the word is spelled (US as a noun).
struct RoleReading {
    std::string_view tag;
    std::string_view reading;
};
using RoleMap = std::unordered_map<std::string_view, std::vector<RoleReading>, TextHash>;

// What a word's sentence tells about it.
struct WordContext {
    std::string_view tag;         // its Penn tag; empty when untagged
    bool last = false;            // no word follows it before a mark or the end
    bool sentence_start = false;  // the sentence's first word
};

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
    // in `accent`, whose endings the phonemizer builds too; with a tagger,
    // each sentence's words are read by their role.
    static Phonemizer from_lexicon_str(std::string_view text, Accent accent,
                                       std::shared_ptr<const Tagger> tagger = nullptr);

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
    std::string word(std::string_view word) const { return this->word(word, WordContext{}); }
    std::string word(std::string_view word, const WordContext& context) const;

    // Word as written in the lexicon to its symbols without spaces.
    LexiconMap lexicon;
    // A word as written to its readings by role, where its entry has them.
    RoleMap roles;
    // Built-in pronunciations that win over the lexicon, with their spaces.
    TextMap overrides;
    // espeak-ng's accent for words the lexicon steps miss; none goes
    // straight to the letter-to-sound rules.
    std::optional<Accent> espeak_accent;
    // The accent whose endings inflection builds (ᵻd and ᵻz, or ɪd and ɪz).
    Accent accent = Accent::American;
    // Tags each sentence's words; none reads every word by its entry's
    // default.
    std::shared_ptr<const Tagger> tagger;

    // The built inflection of a word on its stem's entry in the stem's
    // `tag` role; `respell` lets the stem be a respelling.
    std::optional<std::string> inflect(std::string_view lower, std::string_view tag, bool respell) const;

private:
    Phonemizer() = default;
    std::optional<std::string> compound_split(std::string_view lower) const;
    // The lexicon reading of `key` for the word's role; an empty text when
    // the role is spelled; none when `key` is no entry.
    std::optional<std::string_view> entry_for(std::string_view key, const WordContext& context) const;
    std::string spelled(std::string_view word) const;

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
