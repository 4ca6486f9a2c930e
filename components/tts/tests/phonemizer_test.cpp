#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "tts/internal/phonemize/lexicons.h"
#include "tts/internal/phonemize/phonemizer.h"

namespace phonemizer_test {

using tts::phonemize::letter_to_sound;
using tts::phonemize::Phonemizer;
using tts::phonemize::spelling_variants;
using tts::phonemize::suffix_phonemes;
using tts::phonemize::Tok;
using tts::phonemize::tokenize;

// A small lexicon in the built-in format, with the kinds of lines the reader
// must skip or keep.
constexpr const char* kLexicon =
    "cat k ˈ æ t\n"
    "box b ˈ ɑ k s\n"
    "study s t ˈ ʌ d i\n"
    "d d ˈ i\n"
    "n ˈ ɛ n\n"
    "a A\n"
    "sun s ˈ ʌ n\n"
    "flower f l ˈ W ə ɹ\n"
    "color k ˈ ʌ l ə ɹ\r\n"
    "bake b ˈ A k\n"
    "dna d ˈ i n ə\n"
    "cytoplasm k ˈ æ t\n"
    "cat k æ t\n"           // a second entry of a word: the first stays
    "lonely\n"              // a word alone
    " leading s p ˈ A s\n"  // starts with a space
    "empty \n"              // nothing after the word
    "\n"
    "Capital k ˈ æ p\n"     // kept as written
    "stop s t ˈ ɑ p";       // no final line feed

const Phonemizer& lexicon() {
    static const Phonemizer phonemizer = Phonemizer::from_lexicon_str(kLexicon);
    return phonemizer;
}

TEST(Phonemizer, ReadsTheLexiconFormat) {
    const auto& p = lexicon();
    EXPECT_EQ(p.lexicon.size(), 14u);
    EXPECT_EQ(p.lexicon.at("cat"), "kˈæt");
    EXPECT_EQ(p.lexicon.at("color"), "kˈʌləɹ");
    EXPECT_EQ(p.lexicon.at("stop"), "stˈɑp");
    EXPECT_EQ(p.lexicon.at("Capital"), "kˈæp");
    EXPECT_FALSE(p.lexicon.contains("lonely"));
    EXPECT_FALSE(p.lexicon.contains("leading"));
    EXPECT_FALSE(p.lexicon.contains(""));
    EXPECT_FALSE(p.lexicon.contains("empty"));
    EXPECT_EQ(p.overrides.size(), 2u);
    EXPECT_EQ(Phonemizer::from_lexicon_str("").lexicon.size(), 0u);
}

TEST(Phonemizer, WordGoldenTable) {
    const std::pair<const char*, const char*> cases[] = {
        // lexicon words, either case
        {"cat", "kˈæt"},
        {"Cat", "kˈæt"},
        {"Capital", "kˈæp"},
        // acronyms: listed ones always spelled, others only when not words
        {"DNA", "dˈi ˈɛn A"},
        {"DAN", "dˈi A ˈɛn"},
        {"CAT", "kˈæt"},
        {"NASA", "ˈɛn A A"},
        {"DNAS", "dˈi ˈɛn A"},
        // overrides win over the lexicon, whatever the case
        {"cytoplasm", "s ˈ I t ə p l ˌ æ z ə m"},
        {"Cytoplasmic", "s ˌ I t ə p l ˈ æ z m ɪ k"},
        // spelling variants and inflections
        {"colour", "kˈʌləɹ"},
        {"colours", "kˈʌləɹz"},
        {"cats", "kˈæts"},
        {"stops", "stˈɑps"},
        {"boxes", "bˈɑksᵻz"},
        {"studies", "stˈʌdiz"},
        {"cat's", "kˈæts"},
        {"baked", "bˈAkd"},
        {"baking", "bˈAkɪŋ"},
        {"catly", "kˈætli"},
        // hyphenated words: each part by the whole cascade
        {"cat-box", "kˈæt bˈɑks"},
        {"sun--DNA", "sˈʌn dˈinə"},
        // compound splits of up to three pieces, the last may be two letters
        {"sunflower", "sˈʌnflˈWəɹ"},
        {"sunflowers", "sˈʌnflˈWəɹz"},
        {"catboxsun", "kˈætbˈɑkssˈʌn"},
        {"sunbox", "sˈʌnbˈɑks"},
        // letter-to-sound when nothing else holds
        {"catboxsuncat", "k æ t b ɑ k s s ʌ n k æ t"},
        {"nation", "n æ ʃ ə n"},
        {"has", "h æ s"},
        {"\u00E9", ""},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(lexicon().word(word), expected) << "word: " << word;
}

TEST(Phonemizer, AcronymsSpellWithAnEmptyLexicon) {
    const auto empty = Phonemizer::from_lexicon_str("");
    EXPECT_EQ(empty.word("DNA"), "");
    EXPECT_EQ(empty.word("cytoplasm"), "s ˈ I t ə p l ˌ æ z ə m");
    EXPECT_EQ(empty.word("quiz"), "k w ɪ z");
}

TEST(Phonemizer, SentenceGoldenTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"DNA", "dˈiˈɛnA"},
        {"Cat, box!", "kˈæt, bˈɑks!"},
        {", cat.", "kˈæt."},
        {"A cat-box; a sunflower\u2014 studies?", "A kˈætbˈɑks; A sˈʌnflˈWəɹ— stˈʌdiz?"},
        {"\u201CCats\u201D \u2013 boxes\u2026", "kˈæts— bˈɑksᵻz"},
        {"cat \u00E9 cat", "kˈæt  kˈæt"},
        {"3 cats", "θɹi kˈæts"},
        {"", ""},
        {" ... ", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(lexicon().morvane_phonemes(text), expected) << "text: " << text;
}

TEST(Tokenize, GoldenTable) {
    using V = std::vector<Tok>;
    const std::pair<const char*, V> cases[] = {
        {"Well-known 'quotes' \u2014 fine\u2026",
         {Tok::word("Well-known"), Tok::word("quotes"), Tok::punct(U'\u2014'), Tok::word("fine")}},
        {"don't! -x- H2O, a\u2013b",
         {Tok::word("don't"), Tok::punct(U'!'), Tok::word("x"), Tok::word("H2O"), Tok::punct(U','),
          Tok::word("a"), Tok::punct(U'\u2014'), Tok::word("b")}},
        {"(x): y; z? \u00E9t\u00E9\u00B2",
         {Tok::word("x"), Tok::punct(U':'), Tok::word("y"), Tok::punct(U';'), Tok::word("z"), Tok::punct(U'?'),
          Tok::word("\u00E9t\u00E9\u00B2")}},
        {"'' -- ' .", {Tok::punct(U'.')}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tokenize(text), expected) << "text: " << text;
}

TEST(SpellingVariants, RowsInOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(spelling_variants("realised"), (V{"realized", "realized"}));
    EXPECT_EQ(spelling_variants("organisation"), (V{"organization"}));
    EXPECT_EQ(spelling_variants("analyse"), (V{"analyze"}));
    EXPECT_EQ(spelling_variants("centre"), (V{"center"}));
    EXPECT_EQ(spelling_variants("foetus"), (V{"fetus"}));
    EXPECT_EQ(spelling_variants("haemoglobin"), (V{"hemoglobin"}));
    EXPECT_EQ(spelling_variants("colourful flavour"), (V{"colorful flavor"}));
    EXPECT_TRUE(spelling_variants("cat").empty());
}

TEST(SuffixPhonemes, OnlyTheStemsEntry) {
    const auto& p = lexicon();
    EXPECT_EQ(suffix_phonemes(p, "boxes"), "bˈɑksᵻz");
    EXPECT_EQ(suffix_phonemes(p, "cat"), std::nullopt);
    EXPECT_EQ(suffix_phonemes(p, "has"), std::nullopt);
    // The override is not a stem, and a stem is not inflected again.
    EXPECT_EQ(suffix_phonemes(p, "cytoplasms"), "kˈæts");
    EXPECT_EQ(suffix_phonemes(p, "catses"), std::nullopt);
}

TEST(LetterToSound, GoldenTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"nation", "n æ ʃ ə n"}, {"cell", "s ɛ l l"},    {"gym", "ʤ i m"},     {"quiz", "k w ɪ z"},
        {"kitten", "k ɪ t t ɛ n"}, {"q", ""},          {"through", "θ ɹ ə f"}, {"night", "n I t"},
        {"chair", "ʧ eɪ ɹ"},     {"go", "g ɑ"},        {"age", "æ ʤ ɛ"},     {"cyst", "s i s t"},
        {"tac", "t æ k"},        {"caf\u00E9", "k æ f"}, {"x-2'", "k s"},     {"", ""},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(letter_to_sound(word), expected) << "word: " << word;
}

// The generated lexicons: their size, the letter names and the symbol sets.
void check_builtin(std::string_view text, std::u32string_view symbols) {
    const auto p = Phonemizer::from_lexicon_str(text);
    EXPECT_GT(p.lexicon.size(), 100'000u);
    EXPECT_TRUE(text.ends_with('\n'));
    for (char letter = 'a'; letter <= 'z'; ++letter)
        EXPECT_TRUE(p.lexicon.contains(std::string(1, letter))) << letter;
    const std::set<char32_t> allowed(symbols.begin(), symbols.end());
    std::set<char32_t> outside;
    for (const auto& [word, pronunciation] : p.lexicon) {
        ASSERT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz'.-"), std::string::npos) << word;
        for (char32_t c : common::to_utf32(pronunciation))
            if (!allowed.contains(c)) outside.insert(c);
    }
    EXPECT_TRUE(outside.empty()) << common::to_utf8(std::u32string(outside.begin(), outside.end()));
}

TEST(BuiltinLexicons, American) {
    check_builtin(tts::phonemize::american_lexicon(), U"AIOWYbdfhijklmnpstuvwzæðŋɑɔəɛɜɡɪɹɾʃʊʌʒʔʤʧˈˌθᵊᵻ");
    const auto p = Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon());
    EXPECT_EQ(p.word("cat"), "kˈæt");
    EXPECT_EQ(p.word("water"), "wˈɔɾəɹ");
    EXPECT_EQ(p.word("go"), "ɡˈO");
    EXPECT_EQ(p.word("Don't"), "dˈOnt");
    EXPECT_EQ(p.morvane_phonemes("The cats sat, in 1984."), "ðə kˈæts sˈæt, ɪn nˈIntˌin ˈAɾi fˈɔɹ.");
}

TEST(BuiltinLexicons, British) {
    check_builtin(tts::phonemize::british_lexicon(), U"AIQWYabdfhijklmnpstuvwzðŋɑɒɔəɛɜɡɪɹʃʊʌʒʤʧˈˌːθᵊ");
    const auto p = Phonemizer::from_lexicon_str(tts::phonemize::british_lexicon());
    EXPECT_EQ(p.word("cat"), "kˈat");
    EXPECT_EQ(p.word("car"), "kˈɑː");
    EXPECT_EQ(p.word("go"), "ɡˈQ");
    EXPECT_EQ(p.word("very"), "vˈɛɹi");
    // The two built-in overrides are American in both.
    EXPECT_EQ(p.word("cytoplasm"), "s ˈ I t ə p l ˌ æ z ə m");
}

}  // namespace phonemizer_test
