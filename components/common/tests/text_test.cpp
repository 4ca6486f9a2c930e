/*
 * Checks the text helpers: case mapping, conversion between UTF-8 and UTF-32, composition,
 * replacement and character classes. Bytes that are not valid UTF-8 are treated in two ways: case
 * mapping keeps them, while conversion to UTF-32 puts U+FFFD in their place.
 */
#include <gtest/gtest.h>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/text_replace.h"
#include "common/unicode.h"

namespace text_test {

TEST(TextCase, MapsEveryScriptAndKeepsInvalidBytes) {
    EXPECT_EQ(common::to_lower("ÍNDICE Table DES MATIÈRES"), "índice table des matières");
    EXPECT_EQ(common::to_upper("état"), "ÉTAT");
    EXPECT_EQ(common::to_lower("अध्याय 5"), "अध्याय 5");
    EXPECT_EQ(common::to_lower("A\xff" "B"), "a\xff" "b");
    // Only A to Z change here, so the accented capital stays as it is.
    EXPECT_EQ(common::ascii_lower("ÉTAT Unit"), "État unit");
    EXPECT_TRUE(common::ascii_iequals("CHAPTER", "chapter"));
    EXPECT_FALSE(common::ascii_iequals("chapters", "chapter"));
}

TEST(TextCase, FullMappingsMayChangeTheLength) {
    // The full mapping yields two code points, i and a combining dot above. to_lower below yields
    // the i alone.
    EXPECT_EQ(common::full_lower("İstanbul"), "i\u0307stanbul");
    EXPECT_EQ(common::to_lower("İ"), "i");
    EXPECT_EQ(common::full_uppercase(U'ß'), "SS");
    EXPECT_EQ(common::simple_uppercase(U'é'), U'É');
    EXPECT_EQ(common::simple_lowercase(U'Q'), U'q');
}

TEST(Utf32, RoundTripsAndReplacesInvalidBytes) {
    EXPECT_EQ(common::to_utf32("aé\u0905😀"), U"aé\u0905😀");
    EXPECT_EQ(common::to_utf8(U"aé\u0905😀"), "aé\u0905😀");
    EXPECT_EQ(common::to_utf32("a\xff"), U"a\uFFFD");
    EXPECT_EQ(common::to_utf8(U'\u0964'), "\u0964");
    EXPECT_EQ(common::to_nfc("e\u0301"), "\u00e9");
    // Inserted text is not searched again; otherwise a replacement that contains the pattern would
    // never finish.
    EXPECT_EQ(common::replace_all("a-b-c", "-", "--"), "a--b--c");
}

TEST(CharClass, ByUnicodeProperty) {
    struct Case {
        char32_t c;
        bool alphabetic, numeric, upper, lower, mark;
    };
    // The classes overlap: the vowel sign U+093F is both alphabetic and a mark, and U+00BA is a
    // lower case letter.
    const Case cases[] = {
        {U'a', true, false, false, true, false},       {U'Z', true, false, true, false, false},
        {U'\u0905', true, false, false, false, false}, {U'\u0967', false, true, false, false, false},
        {U'\u00bd', false, true, false, false, false}, {U'\u093f', true, false, false, false, true},
        {U'\u00ba', true, false, false, true, false},  {U'-', false, false, false, false, false},
    };
    for (const Case& c : cases) {
        // The cast prints the code point as a number, since C++20 streams refuse char32_t.
        EXPECT_EQ(common::is_alphabetic(c.c), c.alphabetic) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(common::is_numeric(c.c), c.numeric) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(common::is_uppercase(c.c), c.upper) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(common::is_lowercase(c.c), c.lower) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(common::is_combining_mark(c.c), c.mark) << static_cast<uint32_t>(c.c);
        EXPECT_EQ(common::is_alphanumeric(c.c), c.alphabetic || c.numeric) << static_cast<uint32_t>(c.c);
    }
    EXPECT_TRUE(common::is_decimal_digit(U'\u0967'));
    // One half is numeric in the table above, yet it is not a decimal digit.
    EXPECT_FALSE(common::is_decimal_digit(U'\u00bd'));
    EXPECT_TRUE(common::is_word_char(U'_'));
    // The zero width joiner counts as part of a word, so a word that contains it is not broken
    // there.
    EXPECT_TRUE(common::is_word_char(U'\u200d'));
}

}  // namespace text_test
