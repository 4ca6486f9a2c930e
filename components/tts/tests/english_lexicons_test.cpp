// The built-in English lexicons as the voice family's dictionaries give them,
// the readings the phonemizer builds on them, and the symbols it can emit.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "common/text_case.h"
#include "common/unicode.h"
#include "tts/internal/phonemize/espeak_english.h"
#include "tts/internal/phonemize/lexicons.h"
#include "tts/internal/phonemize/phonemizer.h"
#include "tts/tts.h"

namespace english_lexicons_test {

using tts::phonemize::Accent;
using tts::phonemize::Phonemizer;

const Phonemizer& american() {
    static const Phonemizer phonemizer =
        Phonemizer::from_lexicon_str(tts::phonemize::american_lexicon(), Accent::American);
    return phonemizer;
}

const Phonemizer& british() {
    static const Phonemizer phonemizer =
        Phonemizer::from_lexicon_str(tts::phonemize::british_lexicon(), Accent::British);
    return phonemizer;
}

std::set<char32_t> symbols_of(std::u32string_view text) { return {text.begin(), text.end()}; }

// The dictionaries flattened: entry count, text size, one entry a line (a
// word's readings by role on lines of their own), the letter names, the word
// characters and exactly the accent's symbol set.
void expect_built(std::string_view text, const Phonemizer& phonemizer, size_t entries, size_t roles, size_t bytes,
                  Accent accent) {
    EXPECT_EQ(text.size(), bytes);
    EXPECT_TRUE(text.ends_with('\n'));
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), entries + roles);
    EXPECT_EQ(phonemizer.lexicon.size(), entries);
    size_t role_lines = 0;
    for (const auto& [word, readings] : phonemizer.roles) {
        EXPECT_TRUE(phonemizer.lexicon.contains(word)) << word;
        role_lines += readings.size();
    }
    EXPECT_EQ(role_lines, roles);
    for (char letter = 'a'; letter <= 'z'; ++letter)
        EXPECT_TRUE(phonemizer.lexicon.contains(std::string(1, letter))) << letter;
    std::set<char32_t> used;
    for (const auto& [word, pronunciation] : phonemizer.lexicon) {
        ASSERT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'.-"), std::string::npos)
            << word;
        for (char32_t c : common::to_utf32(pronunciation)) used.insert(c);
    }
    EXPECT_EQ(common::to_utf8(std::u32string(used.begin(), used.end())),
              common::to_utf8(tts::phonemize::lexicon_symbols(accent)));
}

TEST(BuiltinLexicons, AmericanHasTheDictionariesEntriesAndSymbols) {
    // 178,399 lower-case keys and 116 kept in their own case (GNU, US).
    expect_built(tts::phonemize::american_lexicon(), american(), 178'515, 806, 5'985'768, Accent::American);
    EXPECT_EQ(common::to_utf8(tts::phonemize::lexicon_symbols(Accent::American)),
              "AIOWYbdfhijklmnpstuvwzæðŋɑɔəɛɜɡɪɹɾʃʊʌʒʔʤʧˈˌθᵊᵻ");
}

TEST(BuiltinLexicons, BritishHasTheDictionariesEntriesAndSymbols) {
    expect_built(tts::phonemize::british_lexicon(), british(), 192'044, 804, 6'394'868, Accent::British);
    EXPECT_EQ(common::to_utf8(tts::phonemize::lexicon_symbols(Accent::British)),
              "AIQWYabdfhijklmnpstuvwzðŋɑɒɔəɛɜɡɪɹʃʊʌʒʤʧˈˌːθᵊ");
}

struct Said {
    const char* word;
    const char* pronunciation;
};

// Words as the gold and silver dictionaries have them, stress included; an
// inflected word ("students") is its stem's entry and the ending.
TEST(BuiltinLexicons, WordsReadAsTheDictionariesGiveThem) {
    const Said us[] = {
        {"July", "ʤəlˈI"},
        {"logarithm", "lˈɔɡəɹˌɪðəm"},
        {"denominator", "dənˈɑmənˌAɾəɹ"},
        {"yesterday", "jˈɛstəɹdˌA"},
        {"parallelogram", "pˌɛɹəlˈɛləɡɹˌæm"},
        {"a", "A"},
        {"A", "ˈA"},  // the capital's own entry
        {"does", "dˈʌz"},
        {"corollary", "kˈɔɹəlˌɛɹi"},
        {"everyone", "ˈɛvɹiwən"},
        {"orthogonal", "ɔɹθˈɑɡənᵊl"},
        {"hypotenuse", "hIpˈɑtᵊnˌus"},
        {"cosine", "kˈOsˌIn"},
        {"they've", "ðAv"},
        {"we'll", "wil"},
        {"isn't", "ˈɪzᵊnt"},
        {"read", "ɹˈid"},  // a part-of-speech entry gives its DEFAULT
    };
    for (const auto& [word, pronunciation] : us) EXPECT_EQ(american().word(word), pronunciation) << word;

    const Said gb[] = {
        {"can't", "kˈɑːnt"},
        {"long", "lˈɒŋ"},
        {"students", "stjˈuːdnts"},
        {"Newton", "njˈuːtᵊn"},
        {"thirty", "θˈɜːti"},
        {"July", "ʤʊlˈI"},
        {"does", "dˈʌz"},
        {"a", "A"},
    };
    for (const auto& [word, pronunciation] : gb) EXPECT_EQ(british().word(word), pronunciation) << word;
}

TEST(BuiltinLexicons, FunctionWordsInRunningText) {
    EXPECT_EQ(american().morvane_phonemes("Why does a cell divide?"), "wˌI dˈʌz ə sˈɛl dəvˈId?");
    EXPECT_EQ(american().morvane_phonemes("The cell and the atom."), "ðə sˈɛl ænd ði ˈæɾəm.");
    EXPECT_EQ(british().morvane_phonemes("The cell and the atom."), "ðə sˈɛl and ði ˈatəm.");
    // The notation readings spell "A" as "ay".
    EXPECT_EQ(american().morvane_phonemes("dee en ay"), "dˈi ˈɛn ˈA");
}

// Names no lexicon holds are espeak-ng's readings, never the letter rules'.
TEST(BuiltinLexicons, NamesAreReadByEspeakNotByTheLetterRules) {
    const std::tuple<const char*, const char*, const char*> names[] = {
        {"Fibonacci", "fˌɪbənˈɑʧi", "fˌɪbənˈɑːʧi"},
        {"Ramanujan", "ɹˈæmənjˌuʤən", "ɹˈamənjˌuːʤən"},
        {"Euler", "ˈYləɹ", "ˈYlə"},
        {"Riemann", "ɹˈimən", "ɹˈiːmən"},
        {"Leibniz", "lˈAbnɪz", "lˈAbnɪz"},
        {"Ramanujan's", "ɹˈæmənjˌuʤənz", "ɹˈamənjˌuːʤənz"},
        {"Schrödinger", "ʃɹˈɜɹdɪŋɡəɹ", "ʃɹˈɜːdɪŋɡə"},
    };
    for (const auto& [name, us, gb] : names) {
        ASSERT_FALSE(american().lexicon.contains(common::full_lower(name))) << name;
        ASSERT_FALSE(british().lexicon.contains(common::full_lower(name))) << name;
        EXPECT_EQ(american().word(name), us) << name;
        EXPECT_EQ(british().word(name), gb) << name;
    }

}

// Every symbol the phonemizer can emit has an id in the model's vocabulary,
// the ASCII g of the letter rules aside (the synthesis writes it as ɡ).
TEST(BuiltinLexicons, EverySymbolThePhonemizerEmitsIsInTheModelsVocabulary) {
    auto vocab = tts::parse_vocab(tts::model_config());
    ASSERT_TRUE(vocab);
    auto outside = [&](std::string_view text) {
        std::string missing;
        for (char32_t c : common::to_utf32(text))
            if (c != U' ' && c != U'g' && !vocab->contains(c)) common::append_utf8(missing, c);
        return missing;
    };
    for (Accent accent : {Accent::American, Accent::British})
        EXPECT_EQ(outside(common::to_utf8(tts::phonemize::lexicon_symbols(accent))), "");
    std::string letter_rules;
    for (const char* word : {"abcdefghijklmnopqrstuvwxyz", "tionsionoughighchshthphngckqueeeaooouowoioyaiayeraror",
                             "cegegigy"})
        letter_rules += tts::phonemize::letter_to_sound(word);
    EXPECT_EQ(outside(letter_rules), "");
    for (const auto& [word, pronunciation] : american().overrides) EXPECT_EQ(outside(pronunciation), "") << word;

    const char* text = "Why, then, did Schrödinger's cat—and Erdős—say \"qxzvbn\"; the studies; 3.5 etc.! The "
                       "hour? Ramanujan–Hardy, Poincaré: ÉCOLE naïve Ødegaard Żółć 東京 Ωmega";
    EXPECT_EQ(outside(american().morvane_phonemes(text)), "");
    EXPECT_EQ(outside(british().morvane_phonemes(text)), "");
}

}  // namespace english_lexicons_test
