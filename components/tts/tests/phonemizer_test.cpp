#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "tts/internal/phonemize/espeak_english.h"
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
    "the ð i\n"
    "ox ˈ ɑ k s\n"
    "hour ˈ W ə ɹ\n"
    "union j ˈ u n j ə n\n"
    "at ˈ æ t\n"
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
    EXPECT_EQ(p.lexicon.size(), 19u);
    EXPECT_EQ(p.lexicon.at("cat"), "kˈæt");
    EXPECT_EQ(p.lexicon.at("color"), "kˈʌləɹ");
    EXPECT_EQ(p.lexicon.at("stop"), "stˈɑp");
    EXPECT_EQ(p.lexicon.at("Capital"), "kˈæp");
    EXPECT_FALSE(p.lexicon.contains("lonely"));
    EXPECT_FALSE(p.lexicon.contains("leading"));
    EXPECT_FALSE(p.lexicon.contains(""));
    EXPECT_FALSE(p.lexicon.contains("empty"));
    EXPECT_EQ(p.overrides.size(), 3u);
    EXPECT_EQ(p.overrides.at("ay"), "ˈ A");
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
        {"baked", "bˈAkt"},  // t after the voiceless k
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

// With an accent, a whole word that no entry or ending gives is espeak-ng's
// reading in the lexicon's symbols, before any split into pieces; the
// endings follow the accent (ɪz in the British one).
TEST(Phonemizer, EspeakReadsWhatNoLexiconStepGivesBeforeTheLetterRules) {
    const auto american = Phonemizer::from_lexicon_str(kLexicon, tts::phonemize::Accent::American);
    const auto british = Phonemizer::from_lexicon_str(kLexicon, tts::phonemize::Accent::British);
    const std::pair<const char*, const char*> kept[] = {
        {"cat", "kˈæt"}, {"DNA", "dˈi ˈɛn A"}, {"cat-box", "kˈæt bˈɑks"},
        {"cytoplasm", "s ˈ I t ə p l ˌ æ z ə m"},
    };
    for (const auto& [word, expected] : kept) {
        EXPECT_EQ(american.word(word), expected) << word;
        EXPECT_EQ(british.word(word), expected) << word;
    }
    EXPECT_EQ(american.word("boxes"), "bˈɑksᵻz");
    EXPECT_EQ(british.word("boxes"), "bˈɑksɪz");
    EXPECT_EQ(american.word("sunflower"), tts::phonemize::espeak_word("sunflower", tts::phonemize::Accent::American));
    EXPECT_EQ(american.word("Noether"), "nˈOðəɹ");
    EXPECT_EQ(british.word("Noether"), "nˈQðə");
    EXPECT_EQ(american.word("nation"), "nˈAʃən");
    EXPECT_EQ(american.word("cat-Euler"), "kˈæt ˈYləɹ");
    // A word of another script is not espeak-ng's to name ("Chinese letter").
    EXPECT_EQ(american.word("\u6771\u4EAC"), "");
    EXPECT_EQ(american.morvane_phonemes("Ask Noether, the expert."), american.word("ask") + " nˈOðəɹ, ði " +
                                                                        american.word("expert") + ".");
}

// espeak-ng's IPA to the lexicon's symbols: the voice authors' table, the
// r-coloured and square vowels as the lexicons write them, and anything
// outside the accent's set dropped.
TEST(FromEspeak, ConversionTable) {
    using tts::phonemize::Accent;
    using tts::phonemize::from_espeak;
    const std::tuple<const char*, Accent, const char*> cases[] = {
        {"dʒuːlˈaɪ", Accent::American, "ʤulˈI"},
        {"dʒuːlˈaɪ", Accent::British, "ʤuːlˈI"},
        {"nˈoʊðɚ", Accent::American, "nˈOðəɹ"},
        {"nˈəʊðə", Accent::British, "nˈQðə"},
        {"hˈaʊ tʃˈɔɪs", Accent::American, "hˈWʧˈYs"},
        {"ɹˈæmɐnjˌuːdʒən", Accent::American, "ɹˈæmənjˌuʤən"},
        {"fˈeɪkɚɹi", Accent::American, "fˈAkəɹi"},
        {"bˈɜːd", Accent::American, "bˈɜɹd"},
        {"stˈɑːɹt", Accent::American, "stˈɑɹt"},
        {"bˈoːɹdɚd", Accent::American, "bˈɔɹdəɹd"},
        {"bˈɜːd", Accent::British, "bˈɜːd"},
        {"ðˈeə", Accent::British, "ðˈɛː"},
        {"rˈɛd gˈoʊ", Accent::American, "ɹˈɛdɡˈO"},
        {"wˈiːʔn̩", Accent::American, "wˈiʔn"},
        {"wˈiːʔn̩", Accent::British, "wˈiːn"},
        {"sˈɪɾi", Accent::British, "sˈɪi"},
        {"dɹˈaɪx", Accent::British, "dɹˈI"},
        {"ˈ", Accent::American, ""},
        {"", Accent::British, ""},
    };
    for (const auto& [ipa, accent, expected] : cases)
        EXPECT_EQ(from_espeak(ipa, accent), expected) << ipa << (accent == Accent::American ? " (American)" : " (British)");
}

TEST(Phonemizer, SentenceGoldenTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"DNA", "dˈiˈɛnA"},
        {"Cat, box!", "kˈæt, bˈɑks!"},
        {", cat.", "kˈæt."},
        {"A cat-box; a sunflower\u2014 studies?", "A kˈætbˈɑks; ə sˈʌnflˈWəɹ— stˈʌdiz?"},
        {"\u201CCats\u201D \u2013 boxes\u2026", "kˈæts— bˈɑksᵻz"},
        {"cat \u00E9 cat", "kˈæt  kˈæt"},
        {"3 cats", "θɹi kˈæts"},
        // "the" takes its form from the sound after it, not from the letter
        {"the cat, the ox.", "ðə kˈæt, ði ˈɑks."},
        {"The hour; the union", "ði ˈWəɹ; ðə jˈunjən"},
        {"THE study", "ðə stˈʌdi"},
        {"at the.", "ˈæt ði."},
        {"the, cat", "ði, kˈæt"},
        {"the \u00E9 cat", "ði  kˈæt"},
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

}  // namespace phonemizer_test
