#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/internal/language_detector.h"
#include "ingest/page_language.h"
#include "language_samples.h"

namespace page_language_test {

using ingest::detect_document_language;
using ingest::detect_page_language;

std::string repeat_to(const std::string& text, size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += text + " ";
    return out;
}

TEST(LanguageDetector, ReportsIso6393CodesWithConfidence) {
    auto english = ingest::detect_language(ingest_test::language_samples()[2].text);
    ASSERT_TRUE(english);
    EXPECT_EQ(english->code, "eng");
    EXPECT_GT(english->confidence, 0.9);
    EXPECT_LE(english->confidence, 1.0);
    EXPECT_FALSE(ingest::detect_language(""));
    EXPECT_FALSE(ingest::detect_language("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"));
    // Invalid UTF-8 does not stop detection.
    auto damaged = ingest::detect_language("\xFF" + ingest_test::language_samples()[2].text);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->code, "eng");
}

TEST(PageLanguage, AnswersForEachSample) {
    for (const auto& sample : ingest_test::language_samples()) {
        auto page = detect_page_language(sample.text);
        EXPECT_EQ(page.value_or(""), sample.expected_page) << sample.size << ": " << sample.text;
    }
}

TEST(PageLanguage, NoneForShortCorruptedOrUnknownText) {
    const std::string eighty = "The children walk to school every morning and read their books in the quiet library of the cities.";
    const std::string seventy_nine = "The children walk to school every morning and read their books in the quiet library of the cites.";
    EXPECT_EQ(detect_page_language(eighty).value_or(""), "en");
    EXPECT_FALSE(detect_page_language(seventy_nine));
    EXPECT_FALSE(detect_page_language(""));
    // Digits and punctuation are not letters.
    EXPECT_FALSE(detect_page_language(repeat_to("12, 345. 6789 (10) - 11!", 2000)));
    // Corrupted text has no language, however long.
    EXPECT_FALSE(detect_page_language(std::string("\xEF\xBF\xBD\xEF\xBF\xBD ") + ingest_test::language_samples()[2].text));
    EXPECT_FALSE(detect_page_language(repeat_to("Hkkjr ,d fo'kky ns'k gS vkSj ;gk¡ dh Hkk\"kk fgUnh gSA", 600)));
    // Letters without a language.
    EXPECT_FALSE(detect_page_language(repeat_to("qwrtzp lkjhg mnbvcx zxcvbn asdfgh poiuyt", 400)));
}

TEST(DocumentLanguage, AnswersForEachSample) {
    for (const auto& sample : ingest_test::language_samples()) {
        std::vector<std::string> pages = {"Title page", sample.text, ""};
        auto language = detect_document_language(pages);
        EXPECT_EQ(language.value_or(""), sample.expected_document) << sample.text;
    }
}

TEST(DocumentLanguage, SamplesAtMost4000CharactersAPageAndAbout24000InAll) {
    const auto& samples = ingest_test::language_samples();
    const std::string& english = samples[2].text;
    const std::string& french = samples[14].text;
    ASSERT_EQ(samples[14].expected_document, "fra");

    // Only the first 4000 characters of a page are read.
    std::string page = repeat_to(english, 4000).substr(0, 4000) + repeat_to(french, 20000);
    EXPECT_EQ(detect_document_language(std::vector<std::string>{page}).value_or(""), "eng");

    // Six full pages fill the sample; the pages after them are not read.
    std::vector<std::string> book(6, repeat_to(english, 5000));
    book.resize(40, repeat_to(french, 5000));
    EXPECT_EQ(detect_document_language(book).value_or(""), "eng");
    // Short pages do not count towards the sample; French wins when English pages are few.
    std::vector<std::string> mostly_french(2, "Chapter one.");
    mostly_french.resize(10, repeat_to(french, 5000));
    EXPECT_EQ(detect_document_language(mostly_french).value_or(""), "fra");
}

TEST(DocumentLanguage, NoneWithoutAPageOf80Letters) {
    // Forty pages of 60 letters each: plenty of text, but no page is long enough.
    std::vector<std::string> pages(40, "The river flows past the old mill and children play there.");
    EXPECT_FALSE(detect_document_language(pages));
    EXPECT_FALSE(detect_document_language(std::vector<std::string>{}));
}

// Pages of `main_parts` paragraphs of one language (alternating its two
// long samples) to each paragraph of another.
std::vector<std::string> book_of(size_t main_sample, size_t main_parts, size_t other_sample, size_t other_parts) {
    const auto& samples = ingest_test::language_samples();
    std::vector<std::string> pages;
    for (int page = 0; page < 8; ++page) {
        std::string text;
        for (size_t i = 0; i < main_parts; ++i) text += samples[main_sample + i % 2].text + "\n";
        for (size_t i = 0; i < other_parts; ++i) text += samples[other_sample + i % 2].text + "\n";
        pages.push_back(text);
    }
    return pages;
}

TEST(DocumentLanguage, MainLanguageDespiteAMinorityOfAnother) {
    // Samples 2-3 English, 10-11 Spanish, 14-15 French (long ones).
    struct Case {
        size_t main, main_parts, other, other_parts;
        std::string expected;
    };
    const Case cases[] = {
        {14, 4, 2, 1, "fra"},  // a fifth in English: contents entries, untranslated headings
        {10, 4, 2, 1, "spa"},
        {2, 5, 14, 1, "eng"},
        {14, 1, 2, 1, ""},  // equal parts of two languages
        {10, 1, 2, 1, ""},
        {2, 1, 10, 1, ""},
    };
    for (const Case& c : cases) {
        auto pages = book_of(c.main, c.main_parts, c.other, c.other_parts);
        EXPECT_EQ(detect_document_language(pages).value_or(""), c.expected)
            << c.main << " " << c.main_parts << ":" << c.other_parts;
        EXPECT_EQ(detect_page_language(pages[0]).has_value(), !c.expected.empty()) << c.main;
    }
}

TEST(LanguageDetector, ConfidenceFallsWithTheShareOfOtherLanguages) {
    double previous = 1.0;
    for (size_t french_parts : {8, 4, 2, 1}) {
        auto detected = ingest::detect_language(book_of(14, french_parts, 2, 1)[0]);
        ASSERT_TRUE(detected);
        EXPECT_LE(detected->confidence, previous) << french_parts;
        previous = detected->confidence;
    }
    // Equal parts (the French paragraphs are a little longer).
    EXPECT_LT(previous, 0.7);
}

}  // namespace page_language_test
