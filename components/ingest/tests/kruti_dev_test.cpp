#include <gtest/gtest.h>

#include <string>

#include "ingest/internal/kruti_dev.h"

namespace kruti_dev_test {

using ingest::kruti_dev::is_readable_devanagari;
using ingest::kruti_dev::kruti_dev_to_unicode;
using ingest::kruti_dev::looks_like_legacy_indic_text;

struct Conversion {
    const char* legacy;
    const char* unicode;
};

TEST(KrutiDev, ConvertsGlyphTextToDevanagari) {
    const Conversion cases[] = {
        // vowels and the longest-match order of the table
        {"vkSj", "\u0914\u0930"},  // और
        {"vk", "\u0906"},
        {"vks", "\u0913"},
        {"bZ", "\u0908"},
        {",s", "\u0910"},
        {"Hkk", "\u092D\u093E"},         // भा: "Hk" wins over "H"
        {"H", "\u092D\u094D"},           // half form भ्
        {"Hkkjr", "\u092D\u093E\u0930\u0924"},  // भारत
        {"Kku", "\u091C\u094D\u091E\u093E\u0928"},  // ज्ञान
        {"iz;ksx", "\u092A\u094D\u0930\u092F\u094B\u0917"},  // प्रयोग
        // half forms joining the next consonant
        {"Ldwy", "\u0938\u094D\u0915\u0942\u0932"},  // स्कूल
        {"cPpk", "\u092C\u091A\u094D\u091A\u093E"},  // बच्चा
        // short i moved after its consonant cluster
        {"fd", "\u0915\u093F"},                                          // कि
        {"fLFkfr", "\u0938\u094D\u0925\u093F\u0924\u093F"},              // स्थिति
        {"fgUnh", "\u0939\u093F\u0928\u094D\u0926\u0940"},               // हिन्दी
        {"nqfu;k", "\u0926\u0941\u0928\u093F\u092F\u093E"},              // दुनिया
        {"f", "\u093F"},                                                 // nothing to attach to
        {"fk", "\u093F\u093E"},                                          // not followed by a consonant
        // reph moved in front of its syllable
        {"dkZ", "\u0930\u094D\u0915\u093E"},                             // र्का
        {"dk;Z", "\u0915\u093E\u0930\u094D\u092F"},                      // कार्य
        {"/keZ", "\u0927\u0930\u094D\u092E"},                            // धर्म
        {"ifjorZu", "\u092A\u0930\u093F\u0935\u0930\u094D\u0924\u0928"},  // परिवर्तन
        {"LFkZ", "\u0930\u094D\u0938\u094D\u0925"},                      // whole conjunct: र्स्थ
        {"fdZ", "\u0930\u094D\u0915\u093F"},                             // र्कि
        {"Z", "\u0930\u094D"},
        {"a Z", "\u0902 \u0930\u094D"},  // after a non-consonant: just after it
        // nukta
        {"cM+k", "\u092C\u0921\u093C\u093E"},                  // बड़ा
        {"yM+dh", "\u0932\u0921\u093C\u0915\u0940"},           // लड़की
        {"[k+", "\u0916\u093C"},                               // ख़
        {"fQ+Ye", "\u092B\u093C\u093F\u0932\u094D\u092E"},     // फ़िल्म: short i after the nukta
        // vowel fixes on the substituted text
        {"\u0905k", "\u0906"},
        {"\u0906s", "\u0913"},
        {"\u0906S", "\u0914"},
        {"\u090Fs", "\u0910"},
        // punctuation of the font, and what the table does not list
        {"^vk*", "\"\u0906\""},
        {"-", "."},
        {"2024 | @", "2024 | @"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kruti_dev_to_unicode(c.legacy), c.unicode) << "input: " << c.legacy;
    }
}

TEST(KrutiDev, KeepsUnicodeDevanagari) {
    const std::string hindi = "हिन्दी भारत की राजभाषा है। प्रयोग परिवर्तन और स्थिति।";
    EXPECT_EQ(kruti_dev_to_unicode(hindi), hindi);
    // Punctuation the font uses for glyphs is converted even here.
    EXPECT_EQ(kruti_dev_to_unicode("भारत, देश"), "भारतए देश");
    // Only the Latin letters of a mixed text are converted.
    EXPECT_EQ(kruti_dev_to_unicode("भारत Hkkjr"), "भारत भारत");
}

TEST(KrutiDev, ConvertsASentence) {
    EXPECT_EQ(kruti_dev_to_unicode("Hkkjr ,d fo'kky ns'k gS vkSj ;gk¡ dh Hkk\"kk fgUnh gSA"),
              "भारत एक विशाल देश है और यहाँ की भाषा हिन्दी हैA");
}

TEST(KrutiDev, ReadableDevanagari) {
    struct Case {
        const char* text;
        bool readable;
    } cases[] = {
        {"भारत देश सुंदर", true},        // 12 Devanagari, 3 words
        {"भारत देश सुंदर abc", true},    // 3 legacy letters: 12 <= 12
        {"भारत देश सुंदर abcd", false},  // 4 legacy letters: 16 > 12
        {"भारत देश सुंदर ;;;;", false},  // ";" counts as a legacy character
        {"भारत देश सुंदर 1234 ,.!", true},  // digits and other punctuation do not
        {"प्रधानमंत्री", false},             // a single word
        {"राम घर", false},                // 5 Devanagari
        {"   ", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_readable_devanagari(c.text), c.readable) << c.text;
}

TEST(KrutiDev, LegacyTextAgainstRealProse) {
    EXPECT_TRUE(looks_like_legacy_indic_text("Hkkjr ,d fo'kky ns'k gS vkSj ;gk¡ dh Hkk\"kk fgUnh gSA"));
    EXPECT_TRUE(looks_like_legacy_indic_text("vk/kqfud fo'o esa f'k{kk dk egRo c<+ jgk gS ;g lR; gS"));
    EXPECT_FALSE(looks_like_legacy_indic_text(
        "I don't think it's ready; see https://example.com/docs/plan for what we'll do next."));
    EXPECT_FALSE(looks_like_legacy_indic_text("भारत एक विशाल देश है और यहाँ की भाषा हिन्दी है"));
    // Real Devanagari wins even with a few glyph-like words beside it.
    EXPECT_FALSE(looks_like_legacy_indic_text("भारत एक विशाल देश है ns'k fo'kky"));
    EXPECT_FALSE(looks_like_legacy_indic_text(""));
    EXPECT_FALSE(looks_like_legacy_indic_text("  \n "));
    // One legacy word is not enough, and fewer than a fifth of the words is not enough.
    EXPECT_FALSE(looks_like_legacy_indic_text("ns'k is a word"));
    EXPECT_FALSE(looks_like_legacy_indic_text("ns'k fo'kky and then nine plain words follow here now ok"));  // 2 of 11
    EXPECT_TRUE(looks_like_legacy_indic_text("ns'k fo'kky and then eight plain words follow here ok"));  // 2 of 10
    // Words of one byte are not counted.
    EXPECT_TRUE(looks_like_legacy_indic_text("ns'k fo'kky a b c d e f g h i j k l m n o p plain words follow here ok"));
}

TEST(KrutiDev, LegacyWords) {
    // A word repeated twice is legacy text exactly when the word is a legacy word.
    struct Case {
        const char* word;
        bool legacy;
    } cases[] = {
        {"ns'k", true},   {"'kCn", true},     {";gk", true},       {"/keZ", true},      {"x;", true},
        {"a/b", true},    {"3'k", true},      {"O'Brien's", true}, {"ab^c", true},      {"k~k", true},
        {"a*b", true},    {"don't", false},   {"it's", false},     {"we'll", false},    {"I'm", false},
        {"they're", false}, {"you've", false}, {"she'd", false},   {"DON'T", false},    {"dogs'", false},
        {"(don't),", false}, {"http://x/y", false}, {"httpfoo;", false}, {"a://b;", false}, {"12/34", false},
        {"~~", false},    {"Hkkjr", false},   {"plain", false},    {"a", false},
    };
    for (const auto& c : cases) {
        std::string text = std::string(c.word) + " " + c.word;
        EXPECT_EQ(looks_like_legacy_indic_text(text), c.legacy) << c.word;
    }
}

}  // namespace kruti_dev_test
