// The pure helpers of the answer road: character budgets, edge trim, query
// terms and page ranking, labels, section lookups and page texts; and the
// earlier-slice test against a real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "fixtures/temp_dir.h"
#include "runtime/controller/page_texts.h"
#include "runtime/controller/related_pages.h"
#include "runtime/controller/section_lookup.h"
#include "runtime/controller/slice_coverage.h"
#include "studytext/text_cuts.h"
#include "store/setting_keys.h"
#include "store/store.h"

namespace answer_context_test {

using common::OutlineSection;
using runtime::controller::ContextEntry;
using runtime::controller::ExcludedPages;
using runtime::controller::PageHit;
using runtime::controller::PageText;
using store::PageRecord;
using Strings = std::vector<std::string>;

// The budget counts code points, not bytes: "café" fits a budget of 4 although it takes five bytes
// in UTF-8. A budget larger than the text returns the whole text.
TEST(TakeChars, CutsBetweenCodePoints) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string taken;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 0, ""},
        {"", 4, ""},
        {"caf\u00e9 au lait", 4, "caf\u00e9"},
        // न म स ् त े: six code points, cut after three.
        {"\u0928\u092e\u0938\u094d\u0924\u0947", 3, "\u0928\u092e\u0938"},
        // A base letter keeps no combining mark beyond the budget.
        {"e\u0301t\u00e9", 1, "e"},
        {"\U0001F600\U0001F601", 1, "\U0001F600"},
    };
    for (const auto& c : cases) EXPECT_EQ(runtime::controller::take_chars(c.text, c.n), c.taken) << c.text;
}

// Only the ends are trimmed, so the comma inside "Hello, world" stays while the exclamation mark
// goes. The Hindi word ends in a vowel sign, which has to count as part of the word and not as
// punctuation.
TEST(EdgeTrim, DropsWhatIsNotALetterOrDigitAtBothEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u00ab\"Hello, world!\"\u00bb", "Hello, world"},
        {"\u00bfQu\u00e9 tal?", "Qu\u00e9 tal"},
        {"  42.  ", "42"},
        {"?!...", ""},
        {"", ""},
        {"\u201c\u092a\u093e\u0928\u0940\u201d", "\u092a\u093e\u0928\u0940"},
    };
    for (const auto& [text, trimmed] : cases) EXPECT_EQ(runtime::controller::edge_trim(text), trimmed) << text;
}

// Repeated words are kept, as the three "cells" show, because the ranking counts a repeated
// question term again. "123" and "qué" mark the shortest length kept, three characters; "earlier"
// is long enough and drops out as a stop word.
TEST(QueryTerms, KeepsLongWordsThatAreNotStopWords) {
    const std::pair<std::string, Strings> cases[] = {
        {"what does osmosis mean for plant cells?", {"osmosis", "plant", "cells"}},
        {"can you tell me what it is about, please?", {}},
        {"cells, cells and more cells", {"cells", "cells", "more", "cells"}},
        // Characters are counted, not bytes: "qué" stays, "es" goes.
        {"\u00bfqu\u00e9 es la fotos\u00edntesis?", {"qu\u00e9", "fotos\u00edntesis"}},
        {"page 12 earlier, 123 later", {"123"}},
    };
    for (const auto& [text, terms] : cases) EXPECT_EQ(runtime::controller::query_terms(text), terms) << text;
}

// A PageHit here holds the page's index in the list, its hits on the question terms and its hits
// on the second text's terms. The first page says "osmosis" three times, yet that term adds 1.
TEST(RelatedPages, HitsCountEachTermOncePerPageAndRankStably) {
    const std::vector<PageRecord> pages = {
        {10, 1, "Osmosis in PLANT cells. Osmosis again, osmosis."},
        {11, 2, "Nothing to see."},
        {12, 3, "Plant roots take up water."},
        {13, 4, "Osmosis and diffusion."},
        {14, 5, "Osmosis, plant and water."},
        {15, 6, "Plant roots."},
    };
    // "plant" stands twice and counts twice, so the first page scores 1 + 2 = 3.
    const Strings question = {"osmosis", "plant", "plant"};
    const Strings second = {"water"};

    // The 14 is a page id, not a page number. That page holds every term and would score 3 and 1,
    // the best of the list, if it were not excluded.
    auto hits = runtime::controller::related_page_hits(pages, {14}, question, second);
    EXPECT_EQ(hits, (std::vector<PageHit>{{0, 3, 0}, {2, 2, 1}, {3, 1, 0}, {5, 2, 0}}));
    std::sort(hits.begin(), hits.end(), runtime::controller::page_hit_before);
    // Pages 3 and 6 tie on question terms; the second text puts page 3 first.
    EXPECT_EQ(hits, (std::vector<PageHit>{{0, 3, 0}, {2, 2, 1}, {5, 2, 0}, {3, 1, 0}}));

    // Equal counts keep list order.
    auto ties = runtime::controller::related_page_hits(pages, {}, Strings{"roots"}, {});
    // std::sort promises nothing about the order of equal elements, so page_hit_before has to
    // break the tie by index itself.
    std::sort(ties.begin(), ties.end(), runtime::controller::page_hit_before);
    EXPECT_EQ(ties, (std::vector<PageHit>{{2, 1, 0}, {5, 1, 0}}));

    // Second-text terms alone still find pages; no terms at all find none.
    EXPECT_EQ(runtime::controller::related_page_hits(pages, {}, {}, second).size(), 2u);
    EXPECT_TRUE(runtime::controller::related_page_hits(pages, {}, {}, {}).empty());
    // Every word of this question is too short or a stop word, so it must behave like an empty
    // term list and not match every page.
    EXPECT_TRUE(runtime::controller::related_page_hits(
                    pages, {}, runtime::controller::query_terms("what is it about?"), {})
                    .empty());
}

// The last two arguments are the index to start from and the most pages to return; the results are
// indexes into the list, not ids.
TEST(RelatedPages, FirstFreePagesSkipTheExcluded) {
    const std::vector<PageRecord> pages = {{1, 1, "a"}, {2, 2, "b"}, {3, 3, "c"}, {4, 4, "d"}, {5, 5, "e"}};
    const ExcludedPages excluded = {2, 3};
    // Pages 2 and 3 stand at indexes 1 and 2, so the two free pages found from the start are at 0
    // and 3.
    EXPECT_EQ(runtime::controller::first_free_pages(pages, excluded, 0, 2), (std::vector<std::size_t>{0, 3}));
    // Fewer pages than asked for is no error: only indexes 3 and 4 are left.
    EXPECT_EQ(runtime::controller::first_free_pages(pages, excluded, 1, 5), (std::vector<std::size_t>{3, 4}));
    EXPECT_TRUE(runtime::controller::first_free_pages(pages, excluded, 0, 0).empty());
    // A start beyond the end of the list gives an empty result.
    EXPECT_TRUE(runtime::controller::first_free_pages(pages, excluded, 9, 2).empty());
}

// Page 5 lies in both sections and takes the unit, which is listed first, although the chapter is
// narrower. Page 20 shows that a section's last page belongs to it, and page 21 that a page in no
// section gets the bare number.
TEST(RelatedPages, LabelsNameTheFirstSectionHoldingThePage) {
    const std::vector<OutlineSection> sections = {
        {"unit", "Living things", 1, 20},
        {"chapter", "Cells", 3, 8},
    };
    const std::pair<std::int64_t, std::string> cases[] = {
        {5, "Page 5 \u00b7 Living things"},
        {20, "Page 20 \u00b7 Living things"},
        {21, "Page 21"},
    };
    for (const auto& [number, label] : cases) {
        const PageRecord page{1, number, "text"};
        EXPECT_EQ(runtime::controller::page_label(page, sections), label);
        EXPECT_EQ(runtime::controller::elsewhere_label(page, sections), label + " \u00b7 relevant elsewhere");
    }
}

// The number passed is the id of the first pseudo page. Ids count up from it and page numbers run
// one ahead, so 100 gives 100/101 and 101/102; label and text are joined by a line break.
TEST(RelatedPages, ContextEntriesBecomeNumberedPseudoPages) {
    const std::vector<ContextEntry> entries = {{"Page 3", "Cells divide."}, {"Recent narration", "Water moves."}};
    EXPECT_EQ(runtime::controller::context_pseudo_pages(entries, 100),
              (std::vector<PageRecord>{{100, 101, "Page 3\nCells divide."},
                                       {101, 102, "Recent narration\nWater moves."}}));
}

TEST(SectionLookup, ChaptersByKindSpanAndOrder) {
    // "Not a chapter" spans 12 to 14, narrower than "Membranes", so the lookup for page 13 would
    // return it if the kind "chapters" were accepted.
    const std::vector<OutlineSection> sections = {
        {"unit", "Unit 1 Life", 1, 60},          {"Chapter", "Book of cells", 1, 40},
        {"chapters", "Not a chapter", 12, 14},   {"chapter", "Membranes", 12, 15},
        {"CHAPTER", "Transport", 15, 18},        {"chapter", "Also transport", 15, 18},
        {"chapter", "Energy", 41, 50},           {"chapter", "Second at 41", 41, 45},
    };
    using runtime::controller::first_chapter_at;
    using runtime::controller::innermost_chapter;
    using runtime::controller::next_chapter_after;
    auto title = [](const std::optional<OutlineSection>& s) { return s ? s->title : std::string("none"); };

    EXPECT_EQ(title(innermost_chapter(sections, 13)), "Membranes");
    // On the boundary of two nested chapters the shorter one wins; equal
    // spans go to the one listed first.
    EXPECT_EQ(title(innermost_chapter(sections, 15)), "Membranes");
    // The kind is matched without regard to case: "CHAPTER" wins over "Also transport", which has
    // the same span but is listed later.
    EXPECT_EQ(title(innermost_chapter(sections, 16)), "Transport");
    // Page 55 lies only in the unit, and a unit does not count as a chapter.
    EXPECT_EQ(title(innermost_chapter(sections, 55)), "none");
    // Here list order decides, not span, so the wide chapter 1 to 40 comes back for the page that
    // gave "Membranes" above.
    EXPECT_EQ(title(first_chapter_at(sections, 13)), "Book of cells");
    EXPECT_EQ(title(next_chapter_after(sections, 1)), "Membranes");
    // The next chapter must start strictly after the given page, which rules out the two that
    // start at 15. Of the two that start at 41, the first listed is taken.
    EXPECT_EQ(title(next_chapter_after(sections, 15)), "Energy");
    EXPECT_EQ(title(next_chapter_after(sections, 41)), "none");
}

// Only the section's start is compared with the page: "2. Algebra" ends at 9 and is still found
// for page 20. The title comes back as stored, with its leading spaces, even though they are
// ignored when looking for the number.
TEST(SectionLookup, NumberedSectionStartsAtOrBeforeThePage) {
    struct Case {
        std::vector<OutlineSection> sections;
        std::int64_t page;
        std::string title;
    };
    // An empty expected title means no section is found. The last four rows fail for one reason
    // each: a kind that is not accepted, a start after the page, a start of 0, and a title without
    // a number.
    const Case cases[] = {
        {{{"lesson", "  Lesson 3 Fractions", 4, 9}}, 5, "  Lesson 3 Fractions"},
        {{{"Unit", "2. Algebra", 4, 9}}, 20, "2. Algebra"},
        {{{"unit", "CHAPTER 5: Sets", 4, 9}}, 4, "CHAPTER 5: Sets"},
        {{{"lesson", "Fractions", 4, 9}, {"chapter", "Chapter 1", 1, 3}}, 5, "Chapter 1"},
        {{{"part", "1 Numbers", 1, 9}}, 5, ""},
        {{{"lesson", "Lesson 3", 6, 9}}, 5, ""},
        {{{"chapter", "1 Start", 0, 9}}, 5, ""},
        {{{"chapter", "Chapterhouse", 1, 9}}, 5, ""},
    };
    for (const auto& c : cases) {
        auto found = runtime::controller::numbered_section_at(c.sections, c.page);
        EXPECT_EQ(found ? found->title : "", c.title) << c.sections[0].title;
    }
}

// Both helpers keep the order of the texts they are given, not the order of the book.
TEST(PageTexts, ByPageIdUpToTheLastIndexAndByRange) {
    const std::vector<PageRecord> book = {{70, 1, ""}, {71, 2, ""}, {72, 3, ""}};
    const std::vector<PageText> by_id = {{72, "third"}, {99, "gone"}, {70, "first"}, {71, "second"}};
    // The ids become page numbers, 72 turning into 3. Id 99 is not in the book and is left out,
    // and "second" stands at index 3, past the last index 2.
    EXPECT_EQ(runtime::controller::page_texts_by_page_id(by_id, 2, book),
              (std::vector<PageText>{{3, "third"}, {1, "first"}}));

    const std::vector<PageText> by_number = {{4, "d"}, {1, "a"}, {2, "b"}, {7, "g"}};
    // Both ends of the range are included: 2 and 4 stay, 1 and 7 go.
    EXPECT_EQ(runtime::controller::page_texts_in_range(by_number, 2, 4),
              (std::vector<PageText>{{4, "d"}, {2, "b"}}));
}

// Gives each test a real store in a temporary folder with a fourteen-page book, so that the lookup
// reads its records through the same settings the program uses.
class SliceCoverage : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir_ / "book.txt") << "book";
        auto library = store::Store::open_connection(dir_ / "study.sqlite3");
        // A fatal failure in SetUp keeps the test body from running, so the body can index pages_
        // without checking its size.
        ASSERT_TRUE(library) << library.error().display();
        library_.emplace(std::move(*library));
        Strings texts;
        for (int i = 1; i <= 14; ++i) texts.push_back(fmt::format("page {}", i));
        auto book = library_->import_book("Book", (dir_ / "book.txt").string(), "txt", texts, {});
        ASSERT_TRUE(book);
        auto pages = library_->pages(*book);
        ASSERT_TRUE(pages);
        pages_ = *pages;
    }
    void TearDown() override {
        // Destroys the store here, ahead of the temporary folder member that holds its database.
        library_.reset();
    }

    // Stores the source end under the page's id and its cache key for kStyle, the style that
    // covered passes too. A failed ASSERT returns from this helper only; the calling test goes on,
    // marked as failed.
    void record_end(const PageRecord& page, std::string_view value) {
        auto key = library_->page_cache_mode(page.id, kStyle);
        ASSERT_TRUE(key);
        ASSERT_TRUE(library_->set_setting(store::setting_key::teaching_source_end(page.id, *key), value));
    }
    // The target is fixed at index 11, which is page 12; candidates are looked at in the order
    // given, up to max_count.
    bool covered(std::vector<PageRecord> candidates, std::size_t max_count) {
        return runtime::controller::covered_by_earlier_slice(*library_, kStyle, pages_, 11, candidates, max_count);
    }

    static constexpr std::string_view kStyle = "brief_page_v3";
    test_support::TempDir scratch_{"qd-slices"};
    // Initialised from scratch_, so it must stay declared after it.
    const std::filesystem::path dir_ = scratch_.path();
    std::optional<store::Store> library_;
    std::vector<PageRecord> pages_;
};

TEST_F(SliceCoverage, RecordedSourceEndAtOrBeyondTheTarget) {
    // pages_[11] is page 12.
    const PageRecord &p8 = pages_[7], &p9 = pages_[8], &p10 = pages_[9], &p11 = pages_[10];
    record_end(p11, "12a");
    record_end(p10, "11");
    record_end(p9, "+12");
    record_end(p8, "-20");
    // Needs all three looks: "12a" is no number, "11" ends one page short, and "+12" reaches the
    // target.
    EXPECT_TRUE(covered({p11, p10, p9}, 3));
    // Candidates with an unusable or short record still use up the count, so the limit of 2 ends
    // the search before page 9.
    EXPECT_FALSE(covered({p11, p10, p9}, 2));
    EXPECT_FALSE(covered({p11, p10, p9}, 0));
    // "-20" is read with its sign or refused, and in neither case reaches page 12.
    EXPECT_FALSE(covered({p11, p10, p8}, 3));
    // A page without a record is passed over.
    EXPECT_TRUE(covered({pages_[3], p9}, 2));

    // The whole value must be a number, with at most one leading plus and any leading zeros. The
    // last value does not fit in 64 bits and counts as no record, not as a very large page.
    const std::pair<std::string, bool> values[] = {
        {"12", true}, {"+13", true}, {"0012", true}, {"11", false}, {"12a", false}, {"+-12", false},
        {"++12", false}, {" 12", false}, {"", false}, {"99999999999999999999", false},
    };
    for (const auto& [value, is_covered] : values) {
        // Each round replaces page 11's record, and as the sole candidate it alone decides the
        // result.
        record_end(p11, value);
        EXPECT_EQ(covered({p11}, 1), is_covered) << value;
    }
}

}  // namespace answer_context_test
