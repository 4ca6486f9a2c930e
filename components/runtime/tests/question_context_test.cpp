// The context of a spoken question: ranking, connected books with ranges and
// saved explanations over a real library, what the wording asks for, the
// chapter chunks and the teaching source page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/char_class.h"
#include "runtime/controller/question_context.h"
#include "runtime/controller/study_runtime.h"
#include "store/setting_keys.h"
#include "store/tests/store_test_util.h"

namespace question_context_test {

using namespace std::chrono_literals;
using runtime::controller::ContextEntry;
using runtime::controller::PageText;
using store::PageRecord;
using Strings = std::vector<std::string>;
namespace rc = runtime::controller;

// Numbers each text three ways: vector index 0 becomes id 100 and page number 1. Because the three
// never coincide, a function that mixes up index, id and page number gives a visibly wrong answer.
std::vector<PageRecord> pages_of(const Strings& texts) {
    std::vector<PageRecord> pages;
    for (std::size_t i = 0; i < texts.size(); ++i)
        pages.push_back({static_cast<std::int64_t>(100 + i), static_cast<std::int64_t>(i + 1), texts[i]});
    return pages;
}

Strings labels(const std::vector<ContextEntry>& items) {
    Strings out;
    for (const auto& item : items) out.push_back(item.label);
    return out;
}

TEST(RelatedDocumentPages, RanksByQuestionThenHintThenOrder) {
    // Results are zero-based indices into pages. Index 3 holds both question words and leads; 1, 0
    // and 2 hold only "osmosis", and the hint "membrane" lifts 1 above the other two, which stay
    // in document order. Index 4 matches nothing and is left out.
    const auto pages = pages_of({"osmosis", "osmosis membrane", "osmosis", "membrane osmosis water", "nothing"});
    // Pages 1 and 3 tie on the question; the hint puts page 3 ahead.
    EXPECT_EQ(rc::related_document_pages(pages, "Osmosis water?", std::string("membrane"), {}, 6),
              (std::vector<std::size_t>{3, 1, 0, 2}));
    // The fourth argument lists page ids to leave out, so index 1 is gone although it matches.
    // Index 3 matches as well, but the limit of 2 cuts it off after 0 and 2.
    EXPECT_EQ(rc::related_document_pages(pages, "osmosis", std::nullopt, {pages[1].id}, 2),
              (std::vector<std::size_t>{0, 2}));
    // Stop words and short words only, no hint: nothing.
    EXPECT_TRUE(rc::related_document_pages(pages, "what is it for?", std::nullopt, {}, 6).empty());
    // The limit never passes 6.
    EXPECT_EQ(rc::related_document_pages(pages_of(Strings(9, "cell")), "cell", std::nullopt, {}, 20).size(), 6u);
}

TEST(QuestionWording, FlagsAndBudget) {
    struct Case {
        std::string question;
        std::uint64_t budget;
        bool quote, depth, prior, says_i_know, offer, diagram;
    };
    const std::vector<Case> cases = {
        {"can you go deeper, I'm still confused", 180, false, true, false, false, false, false},
        {"what is the exact wording of the definition?", 120, true, false, false, false, false, false},
        {"what is osmosis?", 80, false, false, false, false, false, false},
        {"I know about diffusion, what comes next?", 80, false, false, true, true, false, false},
        {"I already know this", 80, false, false, true, false, false, false},
        {"Yes, please explain the topics you just offered.", 80, false, false, false, false, true, false},
        {"yes, please explain the topics you just offered.", 80, false, false, false, false, false, false},
        {"Yes, please explain the topics you just offered", 80, false, false, false, false, false, false},
        {"Draw me a diagram", 80, false, false, false, false, false, true},
        {"drawing, diagrammatic", 80, false, false, false, false, false, false},
    };
    // The question is streamed into each check because all cases share these lines; without it a
    // failure would not tell which row broke.
    for (const Case& c : cases) {
        const rc::QuestionFlags f = rc::question_flags(c.question);
        EXPECT_EQ(f.word_budget(), c.budget) << c.question;
        EXPECT_EQ(f.quote, c.quote) << c.question;
        EXPECT_EQ(f.depth, c.depth) << c.question;
        EXPECT_EQ(f.prior_knowledge, c.prior) << c.question;
        EXPECT_EQ(f.says_i_know, c.says_i_know) << c.question;
        EXPECT_EQ(f.accepted_offer, c.offer) << c.question;
        EXPECT_EQ(f.diagram, c.diagram) << c.question;
    }
}

TEST(QuestionWording, SpelledLetters) {
    // Three lower-case letters count only beside a spelling word such as "spell", while capitals
    // count without one. Spaces, hyphens and dots all separate letters, the result is joined in
    // lower case, and one question can yield several words. The short run "x y" is dropped without
    // spoiling the longer one after it.
    const std::vector<std::pair<std::string, Strings>> cases = {
        {"the word is c a t", {}},
        {"the word is C A T", {"cat"}},
        {"how do you spell c a t", {"cat"}},
        {"m i t o s i s", {"mitosis"}},
        {"a b c d e f g h i j k l m n o p q r s t u v w x y", {}},  // 25 letters
        {"x y, then m-e-i-o-s-i-s", {"meiosis"}},
        {"I spelled it b.o.n.e and N-E-R-V-E", {"bone", "nerve"}},
    };
    for (const auto& [question, words] : cases) EXPECT_EQ(rc::spelled_letters(question), words) << question;
}

TEST(QuestionWording, BuiltinDiagramNames) {
    // At most one name comes back, even when several fit: "a cell in the eye" gives animal_cell,
    // so a bare "cell" goes ahead of "eye". The plural "Plant cells" matches nothing.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"Can you draw the heart?", "heart"},
        {"Plant cells", std::nullopt},
        {"the plant cell wall", "plant_cell"},
        {"an Animal cell please", "animal_cell"},
        {"a cell in the eye", "animal_cell"},
        {"draw the eye and a flower", "eye"},
        {"a neuron", "neuron"},
        {"the nephron", "nephron"},
        {"draw the water cycle", std::nullopt},
    };
    for (const auto& [question, name] : cases) EXPECT_EQ(rc::builtin_diagram_name(question), name) << question;
}

TEST(ChapterChunks, PagesAreCutAndPacked) {
    const std::vector<PageText> long_page = {{4, std::string(20000, 'x')}};
    // The 20000 characters split into 8000, 8000 and 4000, and every piece repeats the page header
    // so that it can be read alone.
    const Strings chunks = rc::chapter_chunks(long_page);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0], "\n[PDF page 4] " + std::string(8000, 'x'));
    EXPECT_EQ(chunks[2], "\n[PDF page 4] " + std::string(4000, 'x'));
    // Three chunks stretch the 30 s base to 120 s; with no chunks the base stays as it is.
    EXPECT_EQ(rc::answer_timeout_for(chunks.size(), 30s), 120s);
    EXPECT_EQ(rc::answer_timeout_for(0, 30s), 30s);

    // Short pages share a chunk; a blank page gives no block; lengths are
    // characters, not bytes.
    const std::vector<PageText> short_pages = {{1, "one"}, {2, "  \n"}, {3, std::string(4000, 'y')},
                                               {4, "\u00e9\u00e9"}};
    const Strings packed = rc::chapter_chunks(short_pages);
    ASSERT_EQ(packed.size(), 1u);
    EXPECT_EQ(packed[0], "\n[PDF page 1] one\n[PDF page 3] " + std::string(4000, 'y') + "\n[PDF page 4] \u00e9\u00e9");
    // The header "\n[PDF page 1] " is 14 characters long, so the first two blocks come to exactly
    // 5000 each and the third to 15. Together they make 10015 characters and need a second chunk.
    const std::vector<PageText> exact = {{1, std::string(5000 - 14, 'a')}, {2, std::string(5000 - 14, 'b')},
                                         {3, "\u00e9"}};
    EXPECT_EQ(rc::chapter_chunks(exact).size(), 2u);
    EXPECT_TRUE(rc::chapter_chunks({}).empty());
}

TEST(RecentNarration, UpToTheMatchingSentenceOnTheBooksPages) {
    const auto pages = pages_of({"a", "b"});
    using session::types::Position;
    const std::vector<rc::RecentSentence> recent = {
        {Position{1, 100, 100, 0}, "first"},
        {Position{1, 999, 999, 0}, "other book"},
        {Position{1, 101, 101, 2}, "spoken"},
        {Position{1, 101, 101, 3}, "after"},
    };
    // The matching sentence itself is included and "after" is not. Id 999 belongs to no page in
    // the list, so that entry is dropped, and the ids 100 and 101 come back as page numbers 1 and
    // 2.
    const auto heard = rc::recent_narration(recent, Position{1, 101, 101, 2}, pages);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].page, 1);
    EXPECT_EQ(heard[0].text, "first");
    EXPECT_EQ(heard[1].page, 2);
    EXPECT_EQ(heard[1].text, "spoken");
    // A position that was never narrated gives nothing, rather than the whole list.
    EXPECT_TRUE(rc::recent_narration(recent, Position{1, 101, 101, 9}, pages).empty());
}

// Gives every test a fresh main book of four pages, where the chapter "Water" covers pages 2 to 4
// and page 1 lies in no section. The tests lean on that gap for labels without a section and for
// an empty chapter.
class QuestionLibrary : public store_test::Library {
protected:
    // gtest calls only the most derived SetUp, so the base version must be called here, before the
    // import.
    void SetUp() override {
        Library::SetUp();
        book_ = import("main", {"Intro page.", "Plants need water.", "Roots take up water.", "Leaves."},
                       {{"chapter", "Water", 2, 4}}, "Main");
    }
    std::int64_t add_on(const std::string& title, const Strings& texts,
                        const std::vector<common::OutlineSection>& sections = {}) {
        return import(title, texts, sections, title);
    }
    // Writes the connected books as a JSON array, for example [5,6], under a key that holds the
    // main book's id. A second call replaces the list. The ASSERT leaves only this helper on
    // failure, not the calling test.
    void link(const std::vector<std::int64_t>& ids) {
        std::string list = "[";
        for (std::size_t i = 0; i < ids.size(); ++i) list += (i ? "," : "") + std::to_string(ids[i]);
        ASSERT_TRUE(store().set_setting(fmt::format("related_books_{}", book_), list + "]"));
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The error is
    // read only when the check fails, and the caller then gets an empty list.
    std::vector<ContextEntry> passages(const std::string& question) {
        auto got = rc::related_passages(store(), book_, question);
        EXPECT_TRUE(got) << got.error().display();
        return got.value_or(std::vector<ContextEntry>{});
    }
    std::int64_t book_ = 0;
};

TEST_F(QuestionLibrary, ConnectedBooksFallBackToTheirFirstPagesAndKeepToTheirRanges) {
    Strings pages;
    for (int i = 1; i <= 25; ++i) pages.push_back(fmt::format("Add-on text {}.", i));
    const auto ranged = add_on("Ranged", pages, {{"chapter", "Middle", 10, 20}});
    const auto whole = add_on("Whole", {"First whole page.", "Second whole page.", "Third whole page."});
    ASSERT_TRUE(store().save_overview(ranged, "Ranged overview."));
    ASSERT_TRUE(store().save_overview(whole, "   "));
    // The key names both books, so the range belongs to this connection and not to the add-on
    // itself.
    ASSERT_TRUE(store().set_setting(fmt::format("related_ranges_{}_{}", book_, ranged), R"([{"start":10,"end":20}])"));
    link({ranged, whole});

    // The question has no usable word, so each book gives its first two allowed pages, in link
    // order: 10 and 11 from the range, 1 and 2 from the whole book. Neither overview appears: one
    // book is limited to a range, the other's overview is blank.
    EXPECT_EQ(labels(passages("what is it?")),
              (Strings{"Reference from Ranged \u00b7 Middle \u00b7 page 10",
                       "Reference from Ranged \u00b7 Middle \u00b7 page 11", "Reference from Whole \u00b7 section \u00b7 page 1",
                       "Reference from Whole \u00b7 section \u00b7 page 2"}));
    // A word of page 22 does not reach outside the range; "text 12" ranks
    // the page inside it first.
    const auto found = passages("add-on text 12, text 22");
    // An empty result would let the loop below pass without checking anything.
    ASSERT_FALSE(found.empty());
    for (const auto& item : found) EXPECT_EQ(item.label.find("page 22"), std::string::npos) << item.label;

    // Without ranges the overview comes along; a malformed range list is no list.
    ASSERT_TRUE(store().set_setting(fmt::format("related_ranges_{}_{}", book_, ranged), "{not json"));
    const auto unranged = labels(passages("what is it?"));
    EXPECT_EQ(unranged.front(), "Saved overview from connected add-on Ranged");
}

TEST_F(QuestionLibrary, DeletedAndTwentyFirstBooksAreSkippedAndSavedExplanationsUsed) {
    std::vector<std::int64_t> ids;
    const auto gone = add_on("Gone", {"Gone page."});
    ids.push_back(gone);
    // The deleted book's id stays in the list and still uses up a place: 1 deleted plus 19 fillers
    // make 20, which leaves "Twentyfirst" just outside.
    ASSERT_TRUE(store().delete_book(gone));
    for (int i = 0; i < 19; ++i) ids.push_back(add_on(fmt::format("Book{}", i), {fmt::format("Filler {}.", i)}));
    const auto last = add_on("Twentyfirst", {"Photosynthesis page."});
    ids.push_back(last);
    link(ids);
    // The word occurs only in the twenty-first book, so that book would show up here if it were
    // read.
    const auto items = passages("photosynthesis");
    for (const auto& item : items) {
        EXPECT_EQ(item.label.find("Twentyfirst"), std::string::npos);
        EXPECT_EQ(item.label.find("Gone"), std::string::npos);
    }
    // Nineteen one-page books are available, yet six entries come back.
    EXPECT_EQ(items.size(), 6u);

    // A narrated page of a book studied in a style offers its saved sentences.
    const auto studied = add_on("Studied", {"Osmosis moves water."});
    const auto page = store().pages(studied).value().front();
    ASSERT_TRUE(store().set_mode(studied, "detailed_page_v1"));
    // The script is saved under the same mode string that was set for the book, and the page is
    // then marked as narrated. The saved sentences replace the page's own text in the result, so
    // one entry comes back and not two.
    ASSERT_TRUE(store().save_script(page.id, "detailed_page_v1", "Osmosis. Water moves.", {"Osmosis.", "Water moves."}));
    ASSERT_TRUE(store().mark_pages_narrated(studied, 1, 1));
    link({studied});
    const auto saved = passages("osmosis");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].label, "Previously saved explanation from Studied \u00b7 section \u00b7 page 1");
    EXPECT_EQ(saved[0].text, "Osmosis. Water moves.");
}

TEST_F(QuestionLibrary, ContextEndsWithThePreviousAndCurrentPage) {
    const auto pages = store().pages(book_).value();
    const auto sections = store().sections(book_).value();
    // The second argument is a zero-based index. Index 0 has no previous page, so only "Page 1"
    // closes the list, after the matching page and the overview.
    const auto first = rc::context_items(pages, 0, sections, "leaves", std::nullopt, {}, std::string("Overview."));
    EXPECT_EQ(labels(first), (Strings{"Page 4 \u00b7 Water \u00b7 relevant elsewhere", "Saved whole-document overview",
                                      "Page 1"}));
    // Index 2 is page 3, so page 2 comes just before it. Passages handed in from connected books
    // go ahead of both, and a missing overview adds no entry.
    const auto third = rc::context_items(pages, 2, sections, "what?", std::nullopt, {{"Ref", "x"}}, std::nullopt);
    EXPECT_EQ(labels(third), (Strings{"Ref", "Page 2 \u00b7 Water", "Page 3 \u00b7 Water"}));
}

TEST_F(QuestionLibrary, ChapterPagesAndTeachingSource) {
    const auto pages = store().pages(book_).value();
    // The last argument is a page number, not an index: 3 lies in "Water" and returns the whole
    // chapter, while 1 lies in no section and returns nothing.
    EXPECT_EQ(rc::chapter_pages(store(), book_, pages, 3),
              (std::vector<PageText>{{2, "Plants need water."}, {3, "Roots take up water."}, {4, "Leaves."}}));
    EXPECT_TRUE(rc::chapter_pages(store(), book_, pages, 1).empty());

    // Page 2's brief lesson covers pages 2 to 3: the source of page 3, not of page 4.
    const std::string key = store().page_cache_mode(pages[1].id, "brief_page_v3").value();
    ASSERT_TRUE(store().set_setting(store::setting_key::teaching_source_end(pages[1].id, key), "3"));
    // Here the last argument is an index again: 2 means page 3, which falls under the lesson begun
    // on page 2. Index 3 is page 4, past the stored end, so it is its own source.
    EXPECT_EQ(rc::teaching_source_page(store(), "brief_page_v3", pages, 2), pages[1].id);
    EXPECT_EQ(rc::teaching_source_page(store(), "brief_page_v3", pages, 3), pages[3].id);
}

}  // namespace question_context_test
