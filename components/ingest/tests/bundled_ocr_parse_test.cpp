/*
 * Checks the three parsing functions of the OCR runner on plain strings: the language hint, the
 * word table that recognition prints, and the renderer's page count. No child process, file or
 * shared state is involved, so the tests can run in any order. Inputs sit beside the results they
 * must give, and SCOPED_TRACE names the row that failed where a loop runs through a table.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ingest/bundled_ocr.h"

namespace bundled_ocr_parse_test {

namespace ocr = ingest::bundled_ocr;

// Column order for the rows below: level, four grouping numbers, word number, four pixel values,
// confidence, text.
const char* const kHeader = "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext\n";

TEST(OcrLanguages, HintPrefixChoosesTheFirstLanguage) {
    // The part before '-' or '_' must match exactly: "hi-IN" and "hin" put Hindi first, while
    // "HI", "hindi" and "-hi" (empty prefix) get the default list. All four languages stay in each
    // list, with eng second whenever it is not first.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {"hi-IN", "hin+eng+spa+fra"},     {"hin", "hin+eng+spa+fra"},       {"hi", "hin+eng+spa+fra"},
        {"es_ES", "spa+eng+fra+hin"},     {"spa-MX", "spa+eng+fra+hin"},    {"fr-CA", "fra+eng+spa+hin"},
        {"fra", "fra+eng+spa+hin"},       {"HI", "eng+hin+spa+fra"},        {"en-US", "eng+hin+spa+fra"},
        {std::nullopt, "eng+hin+spa+fra"}, {"", "eng+hin+spa+fra"},          {"hindi", "eng+hin+spa+fra"},
        {"-hi", "eng+hin+spa+fra"},
    };
    for (const auto& [hint, list] : cases) {
        SCOPED_TRACE(hint.value_or("(none)"));
        EXPECT_EQ(ocr::language_list(hint ? std::optional<std::string_view>(*hint) : std::nullopt), list);
    }
}

TEST(OcrTsv, OnlyTheHeaderGivesNothing) {
    // Blank lines after the header count as rows without words, not as errors.
    for (std::string tsv : {std::string(kHeader), std::string(""), std::string(kHeader) + "\n\n"}) {
        auto page = ocr::parse_tsv(tsv);
        EXPECT_EQ(page.text, "");
        EXPECT_TRUE(page.boxes.empty());
    }
}

TEST(OcrTsv, WordsBecomeLinesAndBoxes) {
    std::string tsv = std::string(kHeader) +
                      "1\t1\t0\t0\t0\t0\t0\t0\t2400\t3000\t-1\t\n"
                      "2\t1\t1\t0\t0\t0\t100\t100\t2000\t400\t-1\t\n"
                      "5\t1\t1\t1\t1\t1\t1200\t300\t240\t60\t96.5\t Hello \r\n"
                      "5\t1\t1\t1\t1\t2\t1500\t300\t300\t60\t91\tworld\n"
                      "5\t1\t1\t1\t1\t3\t1900\t300\t100\t60\t-1\tghost\n"   // not a word
                      "5\t1\t1\t1\t1\t4\t1900\t300\t100\t60\t90\t   \n"     // empty text
                      "5\t1\t1\t1\t2\t1\t100\t400\t200\t60\t88\tsecond\n"   // next line, same paragraph
                      "5\t1\t1\t2\t1\t1\t100\t600\t200\t60\t0\tthird\n"     // next paragraph: no blank line
                      "5\t1\t2\t1\t1\t1\t100\t900\t200\t60\t75\tfourth\textra\n"
                      "5\t1\t2\t1\t1\t2\t100\t900\t200\n";                  // too few fields
    auto page = ocr::parse_tsv(tsv);
    // Of the eight level-5 rows, three are dropped: confidence -1, blank text, and nine fields
    // where twelve are needed. A change of line, paragraph or block gives one '\n' each.
    EXPECT_EQ(page.text, "Hello world\nsecond\nthird\nfourth");
    ASSERT_EQ(page.boxes.size(), 5u);
    const auto& hello = page.boxes[0];
    EXPECT_EQ(hello.text, "Hello");
    // Boxes are fractions of the level-1 row's 2400 x 3000: left 1200 / 2400 = 0.5, top 300 / 3000
    // = 0.1, width 240 / 2400 = 0.1, height 60 / 3000 = 0.02.
    EXPECT_FLOAT_EQ(hello.left, 0.5f);
    EXPECT_FLOAT_EQ(hello.top, 0.1f);
    EXPECT_FLOAT_EQ(hello.width, 0.1f);
    EXPECT_FLOAT_EQ(hello.height, 0.02f);
    EXPECT_FLOAT_EQ(hello.conf, 96.5f);
    EXPECT_EQ(page.boxes[3].text, "third");
    // Confidence 0 still counts as a word; only negative values are dropped.
    EXPECT_FLOAT_EQ(page.boxes[3].conf, 0.0f);
    // A thirteenth field is ignored and does not join the text.
    EXPECT_EQ(page.boxes[4].text, "fourth");
}

TEST(OcrTsv, BoxesAreClampedAndBadNumbersDefault) {
    // No level-1 row: the image is 1 x 1 and pixel values clamp to 1.
    auto raw = ocr::parse_tsv("5\t1\t1\t1\t1\t1\t1200\t-5\t240\t0.25\t50\tword\n");
    ASSERT_EQ(raw.boxes.size(), 1u);
    EXPECT_FLOAT_EQ(raw.boxes[0].left, 1.0f);
    // Clamping works at both ends: -5 becomes 0, while 0.25 is in range and stays.
    EXPECT_FLOAT_EQ(raw.boxes[0].top, 0.0f);
    EXPECT_FLOAT_EQ(raw.boxes[0].width, 1.0f);
    EXPECT_FLOAT_EQ(raw.boxes[0].height, 0.25f);

    // An unparsable confidence counts as -1; unparsable grouping numbers as 0,
    // so such words share a line; a level-1 row of zero size changes nothing.
    auto page = ocr::parse_tsv(
        "1\t1\t0\t0\t0\t0\t0\t0\t0\t3000\t-1\t\n"
        "5\t1\tx\t1\t1\t1\t10\t10\t10\t10\tsure\tdropped\n"
        "5\t1\tx\t0\t0\t1\t10\t10\t10\t10\t+70\tone\n"
        "5\t1\t0\t0\t0\t2\t10\t10\t10\t10\t70\ttwo\n"
        "5\t1\t+1\t0\t0\t3\t10\t10\t10\t10\t70\tthree\n");
    // Block "x" reads as 0, so "one" and "two" share block 0; "+1" reads as 1 and moves "three" to
    // a new line.
    EXPECT_EQ(page.text, "one two\nthree");
    ASSERT_EQ(page.boxes.size(), 3u);
    EXPECT_FLOAT_EQ(page.boxes[0].conf, 70.0f);
    EXPECT_FLOAT_EQ(page.boxes[0].left, 1.0f);
}

TEST(OcrPageCount, ParsesTheRenderersAnswer) {
    // Surrounding whitespace and a leading '+' are accepted, and both ends of the range 1 to
    // 100000 are valid.
    const std::pair<const char*, std::optional<std::size_t>> good[] = {
        {"12", 12}, {" 12 \n", 12}, {"+7\n", 7}, {"100000", 100000}, {"1", 1}};
    for (const auto& [answer, count] : good) {
        SCOPED_TRACE(answer);
        auto parsed = ocr::parse_page_count(answer);
        ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
        EXPECT_EQ(*parsed, *count);
    }
    // Well-formed numbers outside the range get the "no readable pages" message; the rest report
    // why parsing failed. "-3" fails on its sign, not on the range. The literal "\xff" "3" is
    // split because the hex escape would otherwise take in the 3.
    const std::pair<const char*, const char*> bad[] = {
        {"0\n", "This PDF has no readable pages"},
        {"100001", "This PDF has no readable pages"},
        {"", "Invalid PDF page count: cannot parse integer from empty string"},
        {" \n", "Invalid PDF page count: cannot parse integer from empty string"},
        {"-3", "Invalid PDF page count: invalid digit found in string"},
        {"1 2", "Invalid PDF page count: invalid digit found in string"},
        {"\xff" "3", "Invalid PDF page count: invalid digit found in string"},
        {"99999999999999999999999", "Invalid PDF page count: number too large to fit in target type"},
    };
    for (const auto& [answer, message] : bad) {
        SCOPED_TRACE(answer);
        auto parsed = ocr::parse_page_count(answer);
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().display(), message);
    }
}

}  // namespace bundled_ocr_parse_test
