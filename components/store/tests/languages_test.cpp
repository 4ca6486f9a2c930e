/*
 * Checks which language the store picks for a book or a page and how that language becomes part of
 * a cache key. A test imports a book through the fixture, stores settings or changes page text,
 * then reads the answer back. An explicit preference goes before the source language, which is
 * either stored or detected from page text, and English is what remains when neither gives a
 * supported one. A key gets "@" and the language code as its suffix, except for English, which has
 * none.
 */
#include <gtest/gtest.h>

#include "language_texts.h"
#include "store/setting_keys.h"
#include "store_test_util.h"

namespace languages_test {

using namespace store_test;
namespace key = store::setting_key;

// Adds two helpers to the shared library fixture. The second is needed because
// page_output_language takes a book and a page ordinal, while page_cache_mode takes the id of the
// page row.
class Languages : public Library {
protected:
    std::int64_t book_with(const std::vector<std::string>& pages) { return import("book " + std::to_string(next_), pages); }
    // Searches the book's pages for the ordinal. A miss records a failure and returns -1, because
    // the fatal ASSERT macros cannot be used in a function that returns a value; the calling test
    // goes on.
    std::int64_t page_id(std::int64_t book, std::int64_t ordinal) {
        auto pages = store().pages(book).value();
        for (const auto& p : pages)
            if (p.ordinal == ordinal) return p.id;
        ADD_FAILURE() << "no page " << ordinal;
        return -1;
    }
};

TEST_F(Languages, PreferenceAndSourceGiveTheOutputLanguage) {
    struct Case {
        std::optional<std::string> preference, source;
        std::string want;
    };
    // Three-letter and two-letter source codes both work, so "hin" and "hi" give "hi". "deu" is a
    // real code without a supported output language and falls back to "en". "HIN" and "hind" show
    // that the code is compared whole and with its case.
    const Case cases[] = {
        {std::nullopt, "hin", "hi"}, {std::nullopt, "hi", "hi"},  {std::nullopt, "spa", "es"},
        {std::nullopt, "fra", "fr"}, {std::nullopt, "deu", "en"}, {std::nullopt, std::nullopt, "en"},
        {"auto", "hin", "hi"},       {"es", "hin", "es"},         {"en", "fra", "en"},
        {std::nullopt, "HIN", "en"}, {std::nullopt, "hind", "en"},
    };
    for (const Case& c : cases) {
        // The page is too short for the detector, so a case without a stored source really has
        // none and must end at "en".
        std::int64_t book = book_with({kShort});
        if (c.preference) {
            ASSERT_TRUE(store().set_setting(key::book_output_language(book), *c.preference));
        }
        if (c.source) {
            ASSERT_TRUE(store().set_setting(key::book_source_language(book), *c.source));
        }
        // A book without a stored preference reads as "auto", the same as one where "auto" was
        // stored.
        EXPECT_EQ(store().language_preference(book).value(), c.preference.value_or("auto"));
        EXPECT_EQ(store().output_language(book).value(), c.want)
            << c.preference.value_or("-") << " " << c.source.value_or("-");
    }
}

TEST_F(Languages, WithoutADetectorOnlyStoredAndChosenLanguagesCount) {
    std::int64_t hindi = book_with({kHindi, kHindi});
    std::int64_t page = page_id(hindi, 1);
    // An empty detector turns detection off, so the two Hindi pages no longer count. The mode
    // stays "brief" until a source code is stored, and that code alone then makes it "brief@hi".
    store().set_language_detector({});
    EXPECT_EQ(store().source_language(hindi).value(), std::nullopt);
    EXPECT_EQ(store().page_cache_mode(page, "brief").value(), "brief");
    ASSERT_TRUE(store().set_setting(key::book_source_language(hindi), "hin"));
    EXPECT_EQ(store().page_cache_mode(page, "brief").value(), "brief@hi");
}

TEST_F(Languages, SourceLanguageIsDetectedOnceOnTheFirstFortyPages) {
    // The first page gives the detector nothing, so the answer has to come from a later page.
    std::int64_t hindi = book_with({kShort, kHindi, kHindi});
    EXPECT_EQ(store().source_language(hindi).value(), "hin");
    // The lookup also writes its result to the book's setting, which later calls read instead of
    // the pages.
    EXPECT_EQ(store().setting(key::book_source_language(hindi)).value(), "hin");
    EXPECT_EQ(store().output_language(hindi).value(), "hi");

    // Spanish only from page 41 on: not looked at.
    std::vector<std::string> pages(40, kShort);
    pages.push_back(kSpanish);
    std::int64_t late = book_with(pages);
    EXPECT_EQ(store().source_language(late).value(), std::nullopt);
    EXPECT_EQ(store().setting(key::book_source_language(late)).value(), std::nullopt);

    // Nothing stored after a failed detection, so a later call tries again.
    RawDb(db_path()).exec("UPDATE page SET text='" + kSpanish + "' WHERE book_id=" + std::to_string(late) +
                          " AND ordinal=1");
    EXPECT_EQ(store().source_language(late).value(), "spa");

    // A stored code is returned as stored, without detection.
    ASSERT_TRUE(store().set_setting(key::book_source_language(hindi), "fra"));
    EXPECT_EQ(store().source_language(hindi).value(), "fra");
}

// The preference "es" would settle the answer by itself, yet output_language still reads the
// source language and passes its error on.
TEST_F(Languages, AFailingSourceLookupFailsEvenAnExplicitPreference) {
    std::int64_t book = book_with({kEnglish});
    ASSERT_TRUE(store().set_setting(key::book_output_language(book), "es"));
    // SQLite keeps a blob as a blob even in a TEXT column, and the store's strict column reader
    // refuses it. That makes detection fail with an error instead of finding no language.
    RawDb(db_path()).exec("UPDATE page SET text=X'FF'");
    auto language = store().output_language(book);
    ASSERT_FALSE(language);
    EXPECT_NE(language.error().display().find("Blob"), std::string::npos) << language.error().display();
    EXPECT_FALSE(store().book_cache_mode(book, "deep"));
    // A mode that already names its language needs no lookup, so the broken page does not matter
    // here.
    EXPECT_TRUE(store().book_cache_mode(book, "deep@hi"));
}

TEST_F(Languages, SetBookLanguageChecksTheCodeBeforeTheBook) {
    std::int64_t book = book_with({kShort});
    for (std::string language : {"auto", "en", "hi", "es", "fr"}) {
        ASSERT_TRUE(store().set_book_language(book, language)) << language;
        EXPECT_EQ(store().language_preference(book).value(), language);
    }
    // Codes must match exactly: another case, a region suffix, an empty string or a trailing space
    // is refused, as is a language outside the list.
    for (std::string language : {"de", "EN", "hi-IN", "", "auto "}) {
        auto set = store().set_book_language(book, language);
        ASSERT_FALSE(set) << language;
        EXPECT_EQ(set.error().display(), "Unsupported narration language");
        // Book 999 does not exist, but the language error comes back, which proves that the code
        // is checked first.
        EXPECT_EQ(store().set_book_language(999, language).error().display(), "Unsupported narration language");
    }
    auto missing = store().set_book_language(999, "fr");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Book not found");
    EXPECT_EQ(store().setting(key::book_output_language(999)).value(), std::nullopt);
    // "fr" was the last code accepted in the first loop, and none of the refused calls after it
    // changed the preference.
    EXPECT_EQ(store().language_preference(book).value(), "fr");
}

// The page's own text first, then up to three pages back (nearest first),
// then up to three ahead, then the book.
TEST_F(Languages, PageLanguageAndKeyFollowThePageAndItsNeighbours) {
    struct Case {
        const char* name;
        std::vector<std::string> pages;
        std::optional<std::string> preference;
        std::string source;  // stored source language of the book
        std::int64_t page;
        std::string mode;
        std::string want_language, want_key;
    };
    // In "before wins over after", page 3 finds Spanish on page 2 and never gets to the Hindi page
    // 5. In "three back at most", page 5 looks at pages 4, 3 and 2, misses the French page 1 and
    // takes the book's "eng". A suffix in the mode changes the key but not the page's language:
    // "deep@en" on a Hindi page still answers "hi", while its key becomes "deep".
    const std::vector<Case> cases = {
        {"own page", {kEnglish, kHindi}, std::nullopt, "eng", 2, "deep", "hi", "deep@hi"},
        {"own English page", {kHindi, kEnglish}, std::nullopt, "hin", 2, "deep", "en", "deep"},
        {"short page takes the next", {kShort, kHindi}, std::nullopt, "eng", 1, "deep", "hi", "deep@hi"},
        {"before wins over after", {kShort, kSpanish, kShort, kShort, kHindi}, std::nullopt, "eng", 3, "exam",
         "es", "exam@es"},
        {"nearest before first", {kFrench, kSpanish, kShort, kShort}, std::nullopt, "eng", 4, "deep", "es",
         "deep@es"},
        {"three back at most", {kFrench, kShort, kShort, kShort, kShort}, "auto", "eng", 5, "deep", "en", "deep"},
        {"three ahead at most", {kShort, kShort, kShort, kShort, kHindi}, std::nullopt, "eng", 1, "deep", "en",
         "deep"},
        {"three ahead reached", {kShort, kShort, kShort, kShort, kHindi}, std::nullopt, "eng", 2, "deep", "hi",
         "deep@hi"},
        {"no page answers: the book", {kShort, kShort}, std::nullopt, "hin", 1, "deep", "hi", "deep@hi"},
        {"preference decides", {kHindi, kHindi}, "fr", "hin", 1, "deep", "fr", "deep@fr"},
        {"English preference", {kHindi}, "en", "hin", 1, "brief_page_v3", "en", "brief_page_v3"},
        {"explicit English key", {kHindi}, std::nullopt, "hin", 1, "deep@en", "hi", "deep"},
        {"explicit other key", {kEnglish}, "es", "eng", 1, "deep@fr", "es", "deep@fr"},
        {"only the suffix", {kHindi}, std::nullopt, "hin", 1, "@en", "hi", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t book = book_with(c.pages);
        if (c.preference) {
            ASSERT_TRUE(store().set_book_language(book, *c.preference));
        }
        // Storing the source keeps detection on the whole book out of the result. Otherwise a page
        // out of reach, such as the French page 1, could still decide through the book.
        ASSERT_TRUE(store().set_setting(key::book_source_language(book), c.source));
        EXPECT_EQ(store().page_output_language(book, c.page).value(), c.want_language);
        EXPECT_EQ(store().page_cache_mode(page_id(book, c.page), c.mode).value(), c.want_key);
    }
}

TEST_F(Languages, BookKeyFollowsTheBookNotThePage) {
    std::int64_t book = book_with({kHindi, kEnglish});
    ASSERT_TRUE(store().set_setting(key::book_source_language(book), "eng"));
    EXPECT_EQ(store().book_cache_mode(book, "deep").value(), "deep");
    EXPECT_EQ(store().page_cache_mode(page_id(book, 1), "deep").value(), "deep@hi");

    ASSERT_TRUE(store().set_book_language(book, "hi"));
    struct Case {
        std::string mode, want;
    };
    // A mode without a suffix gets the book's language, even when it is empty. A given suffix is
    // kept, except "@en", which is cut from the end only: "a@b@en" becomes "a@b".
    for (const Case& c : {Case{"deep", "deep@hi"}, Case{"deep@fr", "deep@fr"}, Case{"deep@en", "deep"},
                          Case{"@en", ""}, Case{"a@b@en", "a@b"}, Case{"", "@hi"}})
        EXPECT_EQ(store().book_cache_mode(book, c.mode).value(), c.want) << c.mode;

    // Without a page row the mode stays as given.
    EXPECT_EQ(store().page_cache_mode(999, "deep").value(), "deep");
    // Without a page row no language is added, but a trailing "@en" is still removed.
    EXPECT_EQ(store().page_cache_mode(999, "deep@en").value(), "deep");
}

TEST_F(Languages, PageRangeNeverStartsBelowOneOrOverflows) {
    std::int64_t book = book_with({kShort, kShort, kShort, kShort, kSpanish, kFrench});
    ASSERT_TRUE(store().set_setting(key::book_source_language(book), "eng"));
    // Page 2 looks at pages 1 to 5.
    EXPECT_EQ(store().page_output_language(book, 2).value(), "es");
    // Three pages are added and subtracted around the given one, which would overflow a signed
    // 64-bit number near these limits. The page need not exist, but the call must succeed.
    for (std::int64_t p : {std::int64_t{0}, std::int64_t{-5}, INT64_MIN, INT64_MAX, INT64_MAX - 2})
        EXPECT_TRUE(store().page_output_language(book, p)) << p;
    // From page 0 the range ahead ends at page 3, and pages 1 to 3 are short, so the book's "eng"
    // answers.
    EXPECT_EQ(store().page_output_language(book, 0).value(), "en");
    // Page 9 does not exist, but three pages back from it is page 6, the French one.
    EXPECT_EQ(store().page_output_language(book, 9).value(), "fr");
}

}  // namespace languages_test
