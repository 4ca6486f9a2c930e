/*
 * Pins the wording of two functions: normalize, which turns the digits, symbols and powers in a
 * text into English words, and number_words, which spells one unsigned integer. Both tests walk a
 * table and compare each result with the exact string, so spacing counts as much as wording: "salt
 * & pepper" must come out with two spaces on either side of "and". The rows share no state and may
 * stand in any order. A failed row is reported and the walk goes on, so one run shows every row
 * that a change has moved.
 */
#include <gtest/gtest.h>

#include "tts/internal/phonemize/normalize.h"

namespace normalize_test {

using tts::phonemize::normalize;
using tts::phonemize::number_words;

// One row: the text given to normalize and the whole text it must return, not just the part that
// changes.
struct Case {
    const char* input;
    const char* expected;
};

// Neighbouring rows mark the edges of a rule, so read them together before changing one. A comma
// joins digits only before a full group of three: in "12,34,567" the first comma stays and
// "34,567" is read as one number. Fifteen digits are still read as a number, sixteen are read
// digit by digit. "in 1984" is a year, while "in 2048 bytes" is a count despite the same word
// before it.
TEST(Normalize, GoldenTable) {
    const Case cases[] = {
        // numbers and decimals
        {"50%", "fifty percent"},
        {"3.14", "three point one four"},
        {"0.5", "zero point five"},
        {"It costs 3.50 now.", "It costs three point five zero now."},
        {"0042", "forty two"},
        {"1,000,000", "one million"},
        {"1,984", "one thousand nine hundred eighty four"},
        {"1984.5", "one thousand nine hundred eighty four point five"},
        {"1,00", "one,zero"},
        {"12,34,567", "twelve,thirty four thousand five hundred sixty seven"},
        {"1,2345", "one,two thousand three hundred forty five"},
        {"2,500,000 cells", "two million five hundred thousand cells"},
        {"1234567890123456", "one two three four five six seven eight nine zero one two three four five six"},
        {"999999999999999", "nine hundred ninety nine trillion nine hundred ninety nine billion nine hundred "
                            "ninety nine million nine hundred ninety nine thousand nine hundred ninety nine"},
        {"Item 2.Next", "Item two.Next"},
        {"1.2.3", "one point two.three"},
        // a four-digit number is a count unless it reads as a year
        {"1984", "one thousand nine hundred eighty four"},
        {"2000 days", "two thousand days"},
        {"in 2048 bytes", "in two thousand forty eight bytes"},
        {"in 1984", "in nineteen eighty four"},
        {"In 1905, Einstein", "In nineteen oh five, Einstein"},
        {"since 1900", "since nineteen hundred"},
        {"by 2000", "by two thousand"},
        {"until 2009", "until two thousand nine"},
        {"year 2024", "year twenty twenty four"},
        {"in 1066", "in ten sixty six"},
        {"from 1990 to 2010", "from nineteen ninety to twenty ten"},
        {"in 2100", "in two thousand one hundred"},
        {"776 BC", "seven hundred seventy six BC"},
        {"1066 AD", "ten sixty six AD"},
        {"On 15 March 2024 we met.", "On fifteen March twenty twenty four we met."},
        {"15/03/2024", "fifteen/three/two thousand twenty four"},
        // decades and ordinals
        {"the 1990s", "the nineteen nineties"},
        {"the 1900s", "the nineteen hundreds"},
        {"the '60s", "the 'sixties"},
        {"1st and 22nd", "first and twenty second"},
        {"the 3rd, 11th and 100th", "the third, eleventh and one hundredth"},
        // a sign or currency is copied; only the digits are read
        {"$5", "$five"},
        {"\u20B9250", "\u20B9two hundred fifty"},
        {"-7", "-seven"},
        // units and formulas glued to letters get a space
        {"5kg", "five kg"},
        {"CO2", "CO two"},
        {"H2O", "H two O"},
        // symbols
        {"a=b", "a equals b"},
        {"salt & pepper", "salt  and  pepper"},
        {"3 + 4 = 7", "three  plus  four  equals  seven"},
        {"90\u00B0", "ninety degrees"},
        {"3\u00D74", "three times four"},
        {"A \u2192 B", "A  gives  B"},
        {"2 x 10^8", "two times ten to the power eight "},
        {"2 x 5", "two x five"},
        // powers
        {"x^2", "x to the power two "},
        {"10^-3", "ten to the minus three "},
        {"10^\u22123", "ten to the minus three "},
        {"x^y", "x^y"},
        {"x^", "x^"},
        {"x^-y", "x^-y"},
        {"2^99999999999999999999", "two to the power zero "},
        // abbreviations and other text pass through
        {"Dr. Smith, e.g. here.", "Dr. Smith, e.g. here."},
        {"", ""},
    };
    // The input is printed on failure because many results look alike, and the result alone would
    // not tell which row failed.
    for (const auto& c : cases) EXPECT_EQ(normalize(c.input), c.expected) << "input: " << c.input;
}

// Groups of three digits that are zero must leave no scale word behind: 1'000'010 is "one million
// ten", with no "thousand" between. No "and" is put before the last part either, so 105 is "one
// hundred five".
TEST(NumberWords, Table) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "zero"},
        {19, "nineteen"},
        {20, "twenty"},
        {42, "forty two"},
        {100, "one hundred"},
        {105, "one hundred five"},
        {1000, "one thousand"},
        {1001, "one thousand one"},
        {1'000'010, "one million ten"},
        {2'500'000, "two million five hundred thousand"},
        {7'000'000'000'000ULL, "seven trillion"},
        {999'999'999'999'999ULL, "nine hundred ninety nine trillion nine hundred ninety nine billion nine hundred "
                                 "ninety nine million nine hundred ninety nine thousand nine hundred ninety nine"},
        // Beyond the range numbers are written in: the trillions are counted.
        {1'000'000'000'000'000ULL, "one thousand trillion"},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(number_words(value), expected) << value;
    // For the largest 64-bit value only a non-empty result is asked for; its wording is left open.
    EXPECT_FALSE(number_words(UINT64_MAX).empty());
}

}  // namespace normalize_test
