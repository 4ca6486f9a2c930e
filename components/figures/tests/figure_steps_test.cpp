// The small figure steps: PDF filter names, image samples, caption lines,
// search query encoding, cache name stems and the order of search results.
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include <numeric>
#include <string>
#include <vector>

#include "figures/page_figure_steps.h"
#include "figures/search_steps.h"

namespace figure_steps_test {

using namespace runtime::figures;
using json = nlohmann::json;

// Each test calls a helper with literal input and compares the complete result, so dropped items
// and order are checked along with values. No state passes between tests. The caption test covers
// both the check of a single line and the function that picks trimmed lines out of a text. The
// last test hands the pointers from one search step to the next, which reorders them in place.
TEST(PageFigureSteps, FilterNames) {
    EXPECT_EQ(filter_names(QPDFObjectHandle::parse("[/FlateDecode 5 /DCTDecode]")),
              (std::vector<std::string>{"FlateDecode", "DCTDecode"}));
    EXPECT_EQ(filter_names(QPDFObjectHandle::parse("[/DCTDecode]")), (std::vector<std::string>{"DCTDecode"}));
    EXPECT_EQ(filter_names(QPDFObjectHandle::parse("/DCTDecode")), (std::vector<std::string>{"DCTDecode"}));
    EXPECT_TRUE(filter_names(QPDFObjectHandle::parse("(DCTDecode)")).empty());
    EXPECT_TRUE(filter_names(QPDFObjectHandle::newNull()).empty());
}

TEST(PageFigureSteps, ImageSampleStep) {
    std::vector<std::uint8_t> large(3'000'000);
    // The step is 3,000,000 / 4,000 = 750, so sample[k] is byte 750 * k and holds k modulo 256;
    // sample[3999] is 159.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i / 750);
    std::vector<std::uint8_t> sample = image_sample(large, 1000 * 1000 * 3);
    ASSERT_EQ(sample.size(), 4000u);
    EXPECT_EQ(sample[1], 1);
    EXPECT_EQ(sample[3999], static_cast<std::uint8_t>(3999));

    std::vector<std::uint8_t> small(1600);
    std::iota(small.begin(), small.end(), 0);
    EXPECT_EQ(image_sample(small, 40 * 40), small);
    // Data shorter than expected is sampled as far as it goes: every 6th byte here.
    std::vector<std::uint8_t> sampled = image_sample(std::span(small).first(1500), 8000 * 3);
    // The step comes from the expected length, 24,000 / 4,000 = 6, not from the 1,500 bytes
    // present, which give 1,500 / 6 = 250 samples.
    ASSERT_EQ(sampled.size(), 250u);
    EXPECT_EQ(sampled[249], static_cast<std::uint8_t>(249 * 6));
    EXPECT_TRUE(image_sample({}, 100).empty());
}

TEST(PageFigureSteps, CaptionLines) {
    const std::string long_caption = "Figure 1 " + std::string(150, 'x');  // 159 bytes
    const std::string text = "Intro text\r\n"
                             "  Fig. 1: The cell  \r\n"
                             "DIAGRAM 2 parts\n"
                             "figure without a number\n"
                             "A fig 3 inside\n"
                             "Fi1\n"
                             "fig\n" +
                             long_caption + "\n" + long_caption + "x\n" +
                             "\u00a0Figure 4\u00a0\n"
                             "Figure 5 at the end";
    // Lines are trimmed before they are judged, no-break spaces included. The 159-byte caption is
    // kept, and the same line with one more byte is dropped.
    EXPECT_EQ(figure_caption_lines(text), (std::vector<std::string>{"Fig. 1: The cell", "DIAGRAM 2 parts", long_caption,
                                                             "Figure 4", "Figure 5 at the end"}));
    for (const char* line : {"Fig1", "fig 2", "FIGURE 10", "diagram3", "Diagrams of 4"})
        EXPECT_TRUE(is_figure_caption_line(line)) << line;
    // A leading space is refused here, so a caller has to trim the line first.
    for (const char* line : {"Fi1", "fg 1", "Figure", "Table 1", "1 Figure", " Fig 1"})
        EXPECT_FALSE(is_figure_caption_line(line)) << line;
}

TEST(SearchSteps, QueryEncoding) {
    const std::pair<const char*, const char*> cases[] = {
        {"cell diagram", "cell+diagram"}, {"na\xC3\xAF" "ve", "na%C3%AFve"}, {"a~b", "a%7Eb"},
        {"x/y", "x%2Fy"},               {"A-z_0.9", "A-z_0.9"},         {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"", ""},
    };
    // A space becomes a plus, so a real plus has to be written as %2B.
    for (const auto& [query, encoded] : cases) EXPECT_EQ(encode_search_query(query), encoded) << query;
}

TEST(SearchSteps, CacheNameStem) {
    const std::string letters(60, 'q');
    EXPECT_EQ(cache_name_stem(letters), letters.substr(0, 40));
    // The literal is split because the "a" after \xA7 would otherwise be read as a further hex
    // digit.
    EXPECT_EQ(cache_name_stem("plant cell, diagram! \xC3\xA7" "a 2"), "plant cell diagram a 2");
    // Dropped characters do not count towards the 40, so the cut comes after the filtering.
    EXPECT_EQ(cache_name_stem("\xC3\xA7\xC3\xA7" + letters), letters.substr(0, 40));
}

TEST(SearchSteps, ResultEntriesInPageKeyOrderThenByIndex) {
    json result = json::parse(R"({"query":{"pages":{
        "30":{"title":"c","index":1},
        "200":{"title":"a","index":3},
        "4":{"title":"d","index":3},
        "1000":{"title":"b"},
        "5":{"title":"e","index":150},
        "6":{"title":"f","index":3.0},
        "7":{"title":"g","index":-2},
        "8":{"title":"h","index":18446744073709551615},
        "9":{"title":"i","index":"1"}}}})");
    // The entries point into result, which must outlive them unchanged. Keys sort as text, so
    // "1000" comes before "200".
    auto entries = search_result_entries(result);
    std::vector<std::string> titles;
    for (const json* entry : entries) titles.push_back(entry->at("title"));
    EXPECT_EQ(titles, (std::vector<std::string>{"b", "a", "c", "d", "e", "f", "g", "h", "i"}));

    // Equal indexes keep their earlier order: a stays before d at 3, and b, f, h, i stay in key
    // order at 99, ahead of e at 150.
    order_search_results(entries);
    titles.clear();
    for (const json* entry : entries) titles.push_back(entry->at("title"));
    // 99 stands for every index that is missing or not a signed 64-bit integer.
    EXPECT_EQ(titles, (std::vector<std::string>{"g", "c", "a", "d", "b", "f", "h", "i", "e"}));

    for (const char* text : {"{}", R"({"query":{}})", R"({"query":{"pages":[1]}})", "[1]", R"({"query":[]})"})
        EXPECT_TRUE(search_result_entries(json::parse(text)).empty()) << text;
}

}  // namespace figure_steps_test
