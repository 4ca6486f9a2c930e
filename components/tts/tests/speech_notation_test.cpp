/*
 * Checks the whole conversion of scientific text to speakable text, the test for whether a text
 * needs new audio, and the regular expression wrapper used for notation. Tables of input and
 * expected output go through for_speech, first one family of rules at a time and then with several
 * rules meeting in one sentence. Expected strings include the exact spaces, so a change in padding
 * or in the order of the rules shows up as a failure. The last test repeats a few cases from eight
 * threads at once.
 */
#include "tts/speech_notation/speech_notation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tts/internal/speech_notation/pattern.h"

namespace sn = tts::speech_notation;

namespace speech_notation_test {

struct Case {
    std::string input;
    std::string expected;
};

// A failure is reported at the line in this helper, not at the table row, so the input is printed
// to tell the rows apart. The check is non-fatal, so the later rows still run.
void expect_for_speech(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(sn::for_speech(c.input), c.expected) << "input: " << c.input;
}

TEST(ForSpeech, UnchangedText) {
    // These are near misses for the rules tested below. "x-5" has a hyphen without spaces, "km/h"
    // has more than one letter on a side of the slash, "DNAse" runs on past the acronym, and
    // "GO(n)" has a letter before the O. The micro sign U+00B5 is a different character from the
    // Greek mu U+03BC, which is read.
    expect_for_speech({
        {"", ""},
        {"Photosynthesis makes sugar.", "Photosynthesis makes sugar."},
        {"well-known results", "well-known results"},
        {"x-5", "x-5"},
        {"km/h and and/or", "km/h and and/or"},
        {"**bold** text", "**bold** text"},
        {"dna DNAse", "dna DNAse"},
        {"MP3 B12 U235 H2 COVID19 H2o", "MP3 B12 U235 H2 COVID19 H2o"},
        {"GO(n) is not big oh", "GO(n) is not big oh"},
        {"\\delta stays", "\\delta stays"},
        {"5\u00B5m uses the micro sign", "5\u00B5m uses the micro sign"},
    });
}

TEST(ForSpeech, HeadingNumbers) {
    // A number with three or more parts, or with a closing dot, is dropped even before a
    // lower-case word. A bare two-part number may be a decimal, so it goes only before a
    // capitalised word longer than "Kg".
    expect_for_speech({
        {"1.2.3 Cell walls", "Cell walls"},
        {"1.2.3. cell walls", "cell walls"},
        {"  4.1.2.7 mitosis", "mitosis"},
        {"2.3. osmosis", "osmosis"},
        {"2.3 Osmosis moves water", "Osmosis moves water"},
        {"2.3. Osmosis", "Osmosis"},
        // Not a heading: the next word is not capitalised, or too short.
        {"3.14 is close to pi", "3.14 is close to pi"},
        {"1.5 Kg", "1.5 Kg"},
        // Only at the start of the whole text.
        {"see 2.3 Osmosis", "see 2.3 Osmosis"},
        {"Read\n2.3 Osmosis", "Read\n2.3 Osmosis"},
        // Unicode white space and digits.
        {"2.3\u00A0Osmosis", "Osmosis"},
        {"\u0661.\u0662.\u0663 Cells", "Cells"},
        // The heading pass declines; the acronym pass still reads the word.
        {"2.3 DNA", "2.3 dee en ay"},
    });
}

TEST(ForSpeech, Acronyms) {
    // The longer forms must win over the "RNA" inside them: "RNAi" is not read as RNA followed by
    // a stray "i", nor "mRNA" as a spelled-out "em".
    expect_for_speech({
        {"DNA replication", "dee en ay replication"},
        {"RNAi silencing", "ar en ay interference silencing"},
        {"RNA and mRNA", "ar en ay and messenger ar en ay"},
        {"tRNA, rRNA.", "transfer ar en ay, ribosomal ar en ay."},
        {"JSON over HTTPS", "jay son over aitch tee tee pee ess"},
        {"the CPU and GPU", "the see pee you and gee pee you"},
        {"a CT scan", "a see tee scan"},
        // The boundary is between Unicode word characters: an accented letter
        // joins the word, a subscript digit does not.
        {"\u00C9DNA DNA\u00E9", "\u00C9DNA DNA\u00E9"},
        {"DNA\u2082", "dee en ay\u2082"},
    });
}

TEST(ForSpeech, ScientificNotationAndBigO) {
    // A signed exponent leaves two spaces before "minus" or "plus", and they belong to the
    // expected text. In big O, "nlogn" and "n log n" read alike, as do the superscript and "^2",
    // and spaces just inside the parentheses are dropped.
    expect_for_speech({
        {"6.02e23 atoms", "6.02 times ten to the power of 23 atoms"},
        {"1e-9 s", "1 times ten to the power of  minus 9 s"},
        {"2.5E+8", "2.5 times ten to the power of  plus 8"},
        {"O(n log n)", "big oh of en log en"},
        {"O(nlogn)", "big oh of en log en"},
        {"O(log n)", "big oh of log en"},
        {"O( 1 )", "big oh of one"},
        {"O(n\u00B2)", "big oh of en squared"},
        {"O(n^2) time", "big oh of en squared time"},
        {"O(n) and O(1)", "big oh of en and big oh of one"},
    });
}

TEST(ForSpeech, LatexFractionsRootsAndIntegrals) {
    // A fraction that has been read shows parentheses in place of its braces, which lets the one
    // around it be read in a later round. Padding adds up on the way: the root of x^2 ends in two
    // spaces, one from "squared" and one from the root.
    expect_for_speech({
        {"\\frac{1}{2}", " ( 1 ) divided by ( 2 ) "},
        {"\\frac {a} {b}", " ( a ) divided by ( b ) "},
        {"\\sqrt{2}", " square root of 2 "},
        {"\\frac{\\sqrt{x}}{2}", " (  square root of x  ) divided by ( 2 ) "},
        {"\\sqrt{x^2}", " square root of x squared  "},
        {"\\int_{0}^{1} x dx", " integral from 0 to 1 of  x dx"},
        {"\\int_{a}^{b} f(x) dx", " integral from a to b of  f(x) dx"},
    });

    // Four rounds read four levels; the fifth, outermost one stays.
    std::string nested = "\\frac{\\frac{\\frac{\\frac{\\frac{1}{2}}{3}}{4}}{5}}{6}";
    std::string spoken = sn::for_speech(nested);
    EXPECT_TRUE(spoken.starts_with("\\frac{ (  (  (  ( 1 ) divided by ( 2 )  ) divided by ( 3 ) ")) << spoken;
    EXPECT_TRUE(spoken.ends_with(" ) divided by ( 5 ) }{6}")) << spoken;
    // Five levels with one left unread must give exactly four spoken divisions.
    size_t count = 0;
    for (size_t at = spoken.find("divided by"); at != std::string::npos; at = spoken.find("divided by", at + 1))
        ++count;
    EXPECT_EQ(count, 4u);
    // Four levels is the deepest nesting that is read completely, so no command may remain here.
    std::string four = "\\frac{\\frac{\\frac{\\frac{1}{2}}{3}}{4}}{5}";
    EXPECT_EQ(sn::for_speech(four).find("\\frac"), std::string::npos);
}

TEST(ForSpeech, MassEnergySubscriptsAndPowers) {
    // The mass-energy formula has its own reading: "mc" is spelled out and no space follows
    // "squared", unlike the general "x squared ". A run of superscripts is one number, so ten with
    // superscript 2 and 3 is a power of 23, not a square and then a cube. The spaces around "="
    // stay beside the padding of "equals", while "E=mc" gets the padding alone.
    expect_for_speech({
        {"E = mc^2", "E  equals  em see squared"},
        {"E=mc\u00B2", "E equals em see squared"},
        {"E = mc^{2}", "E  equals  em see squared"},
        {"x_{max}", "x sub max"},
        {"x_1 + x_2", "x sub 1  plus  x sub 2"},
        {"x^{n+1}", "x to the power of n plus 1 "},
        {"x^{2}", "x squared "},
        {"a^{-2}", "a to the power of  minus 2 "},
        {"m\u00B2", "m squared "},
        {"x\u207B\u00B9", "x to the power of minus 1 "},
        {"10\u00B2\u00B3", "10 to the power of 23 "},
        {"10\u207B\u00B3 m", "10 to the power of minus 3  m"},
        {"x^2", "x squared "},
        {"x^3", "x cubed "},
        {"2^10", "2 to the power of 10 "},
        {"x^-1", "x to the power of  minus 1 "},
    });
}

TEST(ForSpeech, FractionsMinusAndProducts) {
    // In "a*b*c" the middle letter belongs to both products, so reading the first must leave it
    // available for the second. A leading minus gains a space in front, whereas in "5 - 3" the
    // spaces around the sign are absorbed. Unlike the hyphen in "x-5", the true minus sign U+2212
    // is read even between letters.
    expect_for_speech({
        {"3/4", "three quarters"},
        {"3 / 4", "three quarters"},
        {"\u2081/\u2082", "\u2081 divided by \u2082"},
        {"a / b", "a divided by b"},
        {"a/b", "a divided by b"},
        {"5 - 3", "5 minus 3"},
        {"5 \u2212 3", "5 minus 3"},
        {"5\u00A0-\u00A03", "5 minus 3"},
        {"wait - then go", "wait minus then go"},
        {"-5", " minus 5"},
        {"(-5)", "( minus 5)"},
        {"\u22125", " minus 5"},
        {"x\u2212y", "x minus y"},
        {"a*b*c", "a times b times c"},
        {"2 * 3", "2 times 3"},
        {"DNA*2", "dee en ay times 2"},
    });
}

TEST(ForSpeech, RootsFormulasMicroAndSymbols) {
    // Greek mu is read as "micro" directly before a unit letter and as the letter "mu" when it
    // stands alone. After "16.5" there are two spaces: the padding of the root and the one already
    // in the text.
    expect_for_speech({
        {"\u221Ax", " square root of x "},
        {"\u221A2", " square root of 2 "},
        {"\u221A 16.5 cm", " square root of 16.5  cm"},
        {"H2O is water", "aitch two oh is water"},
        {"H\u2082O", "aitch two oh"},
        {"CO2 levels", "see oh two levels"},
        // The closing boundary cannot follow a subscript digit.
        {"CO\u2082 levels", "CO\u2082 levels"},
        {"CO\u2082", "CO\u2082"},
        {"Fe2O3 and C6H12O6", "eff ee two oh three and see six aitch one two oh six"},
        {"5\u03BCm", "5 micro m"},
        {"\u03BCs", " micro s"},
        {"\u03BC", " mu "},
        {"\u03B1 + \u03B2 = \u03B3", " alpha   plus   beta   equals   gamma "},
        {"50%", "50 percent "},
        {"90\u00B0", "90 degrees "},
        {"\\Delta", " delta "},
    });
}

TEST(ForSpeech, RulesThatMeet) {
    // The three spaces before "equals" in the rates case are the fraction's closing space, the
    // text's own space and the padding of the word.
    expect_for_speech({
        {"2.3 Osmosis and DNA", "Osmosis and dee en ay"},
        {"H2O at 6.02e23", "aitch two oh at 6.02 times ten to the power of 23"},
        // Square brackets are not braces, so the fraction is read; "-k" is no number.
        {"1.2.3 Rates: \\frac{d[A]}{dt} = -k[A]", "Rates:  ( d[A] ) divided by ( dt )   equals  -k[A]"},
        {"A 5 - 3 kg sample of H2SO4 at 10\u207B\u00B3 m",
         "A 5 minus 3 kg sample of aitch two ess oh four at 10 to the power of minus 3  m"},
        {"v = \\sqrt{2gh} \u2248 4.4", "v  equals   square root of 2gh   approximately equals  4.4"},
        {"\u0394G = \u0394H - T\u0394S", " delta G  equals   delta H minus T delta S"},
    });
}

TEST(ForSpeech, InvalidUtf8IsReadWithReplacementCharacters) {
    // An invalid byte becomes U+FFFD, whose UTF-8 form is EF BF BD. The space after a hex escape
    // also ends it in C++: without one, the "dee" after \xBD would be taken as more hex digits.
    EXPECT_EQ(sn::for_speech("\xff DNA"), "\xEF\xBF\xBD dee en ay");
    // A two-byte character cut off after its first byte gives one replacement character.
    EXPECT_EQ(sn::for_speech("x^2 \xc3"), "x squared  \xEF\xBF\xBD");
    EXPECT_TRUE(sn::needs_updated_audio("\xff x^2"));
    EXPECT_FALSE(sn::needs_updated_audio("\xff DNA"));
}

TEST(NeedsUpdatedAudio, Table) {
    struct Row {
        std::string text;
        bool expected;
    };
    // The answer is not the same as whether for_speech changes the text. "DNA", "H2O" and a
    // superscript two are changed by it yet answer false, while "3.14 is close to pi" is left
    // alone by it yet answers true because it starts with a decimal number.
    std::vector<Row> rows = {
        {"x^2", true},
        {"a/b", true},
        {"2 * 3", true},
        {"5 - 3", true},
        {"5 \u2212 3", true},
        {"5\u00A0-\u00A03", true},
        {"-5", true},
        {"5 -3", true},
        {"6e23", true},
        {"1.5 kg", true},
        {"  3.14 is close to pi", true},
        {"x_1", true},
        {"\\frac", true},
        {"x\u207B\u00B9", true},
        {"10\u2074", true},
        {"a < b", true},
        {"a > b", true},
        {"5\u03BCm", true},
        {"", false},
        {"E = mc\u00B2", false},
        {"m\u00B2 and x\u00B3", false},
        {"H2O", false},
        {"well-known", false},
        {"DNA", false},
        {"see 2.3 Osmosis", false},
        {"5\u00B5m", false},
        {"x\u2212y", false},
        {"Photosynthesis makes sugar.", false},
    };
    for (const auto& row : rows) EXPECT_EQ(sn::needs_updated_audio(row.text), row.expected) << row.text;
}

TEST(NotationPattern, SearchesFromAnOffsetInTheWholeText) {
    std::vector<std::string_view> groups;
    // "^" stays at the start of the text; a boundary looks at what precedes.
    sn::Pattern start("(^|x)a");
    // The word boundary in the second pattern makes the wrapper use PCRE2; this one does without
    // it. Both engines must treat the offset as a position in the whole text, not as a new
    // beginning.
    EXPECT_FALSE(start.uses_pcre2());
    EXPECT_TRUE(start.find("aa", 0, groups));
    EXPECT_FALSE(start.find("aa", 1, groups));
    sn::Pattern word("\\b(a)(x)?b");
    EXPECT_TRUE(word.uses_pcre2());
    std::string_view text = "xab ab";
    // The "a" at index 1 follows "x", so there is no boundary before it and the search goes on to
    // index 4. Had the text been cut at the offset, index 1 would have matched.
    ASSERT_TRUE(word.find(text, 1, groups));
    // The whole match comes first, then one entry per group, so two groups give three entries. An
    // optional group that took no part keeps its place as an empty view.
    ASSERT_EQ(groups.size(), 3u);
    // The views point into the searched text, so that text must outlive them.
    EXPECT_EQ(groups[0].data() - text.data(), 4);
    EXPECT_EQ(groups[1], "a");
    EXPECT_TRUE(groups[2].empty());
    EXPECT_FALSE(word.find(text, 5, groups));
}

TEST(NotationPattern, InvalidPatternStopsTheProcess) {
    // One bad pattern for each engine, as the second contains a boundary. The death check runs the
    // statement in a child process, so the test program itself goes on.
    EXPECT_DEATH(sn::Pattern("(open"), "valid speech notation pattern");
    EXPECT_DEATH(sn::Pattern("\\b(open"), "valid speech notation pattern");
}

TEST(ForSpeech, ConcurrentCallersFromTheFirstUse) {
    struct Row {
        std::string input;
        std::string expected;
        bool updated;
    };
    std::vector<Row> cases = {
        {"2.3 Osmosis and DNA", "Osmosis and dee en ay", true},
        {"E = mc^2", "E  equals  em see squared", true},
        {"H2O and CO2", "aitch two oh and see oh two", false},
        {"\\frac{\\sqrt{x}}{2}", " (  square root of x  ) divided by ( 2 ) ", true},
        {"a*b*c", "a times b times c", true},
        {"Photosynthesis makes sugar.", "Photosynthesis makes sugar.", false},
    };
    std::atomic<int> wrong{0};
    // Threads spin on this flag until all eight exist, so their calls overlap from the start. Run
    // by itself, this test makes the first calls in the process concurrent ones.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            for (int round = 0; round < 20; ++round)
                for (const auto& c : cases) {
                    // Threads only count mismatches, over 8 x 20 x 6 rows with two checks each,
                    // and one check after the join reports the total.
                    if (sn::for_speech(c.input) != c.expected) ++wrong;
                    if (sn::needs_updated_audio(c.input) != c.updated) ++wrong;
                }
        });
    go = true;
    // The threads hold references to the locals above, so they must be joined before the count is
    // read and before those locals go away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace speech_notation_test
