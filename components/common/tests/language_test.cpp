/*
 * Checks the mapping between each language and its codes, name and OCR set, in both directions.
 * One table drives it: each row is read forward from the language, then its codes are looked up to
 * get the language back.
 */
#include <gtest/gtest.h>

#include "common/language.h"

namespace language_test {

using common::Language;

TEST(Language, CodesNamesAndOcrSetsOfTheFourLanguages) {
    struct Case {
        Language language;
        const char *two, *three, *name, *ocr;
    };
    // Each OCR set starts with the language's own code, followed by the other three.
    const Case cases[] = {
        {Language::English, "en", "eng", "English", "eng+hin+spa+fra"},
        {Language::Hindi, "hi", "hin", "Hindi", "hin+eng+spa+fra"},
        {Language::Spanish, "es", "spa", "Spanish", "spa+eng+fra+hin"},
        {Language::French, "fr", "fra", "French", "fra+eng+spa+hin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(common::two_letter_code(c.language), c.two);
        EXPECT_EQ(common::three_letter_code(c.language), c.three);
        EXPECT_EQ(common::language_name(c.language), c.name);
        EXPECT_EQ(common::ocr_language_set(c.language), c.ocr);
        EXPECT_EQ(common::language_of_two_letter_code(c.two), c.language);
        EXPECT_EQ(common::language_of_code(c.two), c.language);
        EXPECT_EQ(common::language_of_code(c.three), c.language);
        // The two-letter lookup refuses three-letter codes; language_of_code takes both.
        EXPECT_EQ(common::language_of_two_letter_code(c.three), std::nullopt);
    }
    // Lookup is exact: upper case and region suffixes are not accepted.
    for (const char* other : {"", "EN", "de", "deu", "en-US", "auto"})
        EXPECT_EQ(common::language_of_code(other), std::nullopt) << other;
}

}  // namespace language_test
