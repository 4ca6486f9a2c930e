/*
 * Pins the exact text of the prompts built for pages, sections, stories and overviews, along with
 * the style ids that select a page prompt. Whole prompts are compared with golden files, while
 * rules that relate two prompts are checked by building both and comparing them. Where an optional
 * paragraph is involved, the expected text is made by inserting it into the plain prompt, so its
 * position is tested as well as its presence. Wording changes therefore need the golden files
 * updated, but most relational checks follow the shared text constants.
 */
#include <gtest/gtest.h>

#include <string>

#include "answer/internal/prompts/texts.h"
#include "answer/prompts/prompt.h"
#include "fixtures/style_ids.h"
#include "golden.h"

using answer::prompts::Mode;
using answer::prompts::Prompt;
namespace prompts = answer::prompts;

namespace prompts_test {

// Imitates raw page text, with a heading, a figure caption and a bare page number at the end.
// Several golden files embed it, so any edit here changes their expected contents.
const std::string kPageText =
    "2.3 The Cell Membrane\n"
    "The cell membrane is a thin, flexible layer that surrounds every cell. It is made of a phospholipid "
    "bilayer with proteins embedded in it. The membrane is selectively permeable: small, uncharged "
    "molecules such as O2 and CO2 cross it freely, while ions need channel proteins.\n"
    "Figure 2.4 Structure of the membrane\n"
    "12";

TEST(Mode, FromIdAcceptsExactlyTheListedTexts) {
    for (const auto& [text, index] : fixtures::style_ids::kAccepted) {
        std::optional<Mode> got = Mode::from_id(text);
        // Must be an ASSERT: the next line dereferences the optional, which would be undefined
        // behaviour if it were empty.
        ASSERT_TRUE(got) << '"' << text << '"';
        EXPECT_EQ(got->index(), index) << '"' << text << '"';
    }
    // Matching is exact: no case folding, no trimming and no default style for an empty id.
    for (const char* text : {"Brief", " brief", "brief ", "", "key points", "QUIZ", "brief_page_v2"})
        EXPECT_FALSE(Mode::from_id(text)) << '"' << text << '"';
}

TEST(Mode, CanonicalIdsAndIndices) {
    // Stops the build when a style is added without its canonical id, and keeps the index into
    // kCanonical below in range.
    static_assert(fixtures::style_ids::kCanonical.size() == prompts::kModeCount);
    for (size_t i = 0; i < prompts::kModeCount; ++i) {
        Mode mode = Mode::all(i);
        std::string_view id = fixtures::style_ids::kCanonical[i];
        EXPECT_EQ(mode.index(), i);
        EXPECT_EQ(mode.id(), id);
        std::optional<Mode> back = Mode::from_id(mode.id());
        // The index check shows that reading an id back can lose the style: the id of Casual
        // yields Brief, so an id is not a lossless way to store a Mode.
        ASSERT_TRUE(back) << id;
        // Every canonical id reads back as itself, except "casual".
        EXPECT_EQ(back->index(), mode == Mode::Casual ? Mode(Mode::Brief).index() : i) << id;
    }
}

TEST(PagePrompt, EveryStyleMatchesItsGoldenText) {
    for (size_t i = 0; i < prompts::kModeCount; ++i) {
        Mode mode = Mode::all(i);
        // No previous ending and no starting from zero, which gives the plainest form of each
        // style.
        Prompt prompt = prompts::page_script_with_options(mode, "Cell Biology Basics", "Page 12", kPageText,
                                                          std::nullopt, false);
        // The file name comes from the style's id, so a new or renamed style needs a golden file
        // with the matching name.
        answer::testing::expect_golden("page_" + std::string(mode.id()), prompt);
    }
}

TEST(PagePrompt, GoldenVariants) {
    // Turns on both optional parts at once, so the golden text also fixes how they combine.
    answer::testing::expect_golden(
        "page_brief_from_zero_continued",
        prompts::page_script_with_options(Mode::Brief, "Cell Biology Basics", "Page 13", kPageText,
                                          std::string("and that is why ions need a channel."), true));
    // The flag is true although Story ignores it; the page text contains double quotes, which the
    // golden file shows as they appear in the prompt.
    answer::testing::expect_golden(
        "page_story_from_zero_continued",
        prompts::page_script_with_options(Mode::Story, "The River Boy", "Page 4",
                                          "Tom ran to the river. \"Wait!\" his sister called.",
                                          std::string("the boat drifted away."), true));
}

TEST(PagePrompt, StartingFromZeroOnlyForScaffoldedStyles) {
    for (size_t i = 0; i < prompts::kModeCount; ++i) {
        Mode mode = Mode::all(i);
        Prompt plain = prompts::page_script_with_options(mode, "D", "Page 1", "text", std::nullopt, false);
        Prompt zero = prompts::page_script_with_options(mode, "D", "Page 1", "text", std::nullopt, true);
        // The list is written out by hand. A new style is expected to ignore the flag until it is
        // added here.
        bool scaffolded = mode == Mode::Brief || mode == Mode::Detailed || mode == Mode::Casual ||
                          mode == Mode::Analogy;
        // The flag may alter the system message but not the user message, whatever the style.
        EXPECT_EQ(plain.user, zero.user);
        if (!scaffolded) {
            EXPECT_EQ(plain.system, zero.system) << mode.id();
            continue;
        }
        std::string with_subject = std::string(prompts::kSubjectRules);
        std::string expected = plain.system;
        // Looks for the subject rules in the plain prompt, so the extra paragraph is expected
        // straight after them and nothing else may differ.
        size_t at = expected.find(with_subject);
        // Without this stop, insert would get a position past the end and throw.
        ASSERT_NE(at, std::string::npos);
        expected.insert(at + with_subject.size(), prompts::kStartingFromZero);
        EXPECT_EQ(zero.system, expected) << mode.id();
    }
}

TEST(PagePrompt, StoryHasNoGuidanceButEndsWithSpeechAndDiagramRules) {
    // Passes true for starting from zero, so the loop below also proves that Story drops that
    // paragraph when it is asked for.
    Prompt story = prompts::page_script_with_options(Mode::Story, "D", "Page 1", "text", std::nullopt, true);
    for (std::string_view paragraph : {prompts::kConceptFirst, prompts::kTeachForUnderstanding,
                                       prompts::kBuildInterest, prompts::kSubjectRules,
                                       prompts::kStartingFromZero})
        EXPECT_EQ(story.system.find(paragraph), std::string::npos);
    // The speech rules and the diagram rule must come last, in this order, with one line break
    // between them.
    std::string tail = std::string(prompts::kSpeechRules) + "\n" + std::string(prompts::kDiagramRule);
    EXPECT_TRUE(story.system.ends_with(tail));
    EXPECT_NE(story.system.find("Retell the events as a connected story"), std::string::npos);
}

// An absent previous ending and an empty one are different inputs: nullopt leaves the paragraph
// out, while an empty string still adds it.
TEST(PagePrompt, ContinuityParagraphFollowsPresenceNotContent) {
    Prompt none = prompts::page_script_with_options(Mode::Deep, "D", "Page 2", "body", std::nullopt, false);
    Prompt empty = prompts::page_script_with_options(Mode::Deep, "D", "Page 2", "body", std::string(), false);
    EXPECT_EQ(none.user, "Document: D\nPage 2\n\n<page>\nbody\n</page>");
    // The opening quote is part of this text and the closing one is the first character of
    // kContinuityClose, so an empty ending reads: ended with: "". The last check of the test
    // guards that split.
    EXPECT_EQ(empty.user, none.user + "\n\nFor continuity only, the previous page ended with: \"" +
                              std::string(prompts::kContinuityClose));
    EXPECT_TRUE(prompts::kContinuityClose.starts_with("\"."));
}

TEST(SectionPrompt, GoldenAndStartingFromZeroForAnyStyle) {
    Prompt plain = prompts::brief_slice_with_options("Cell Biology Basics", "2.3 The Cell Membrane",
                                                     "pages 12–14", kPageText, false);
    // No style is passed to this builder, so the flag takes effect on its own, unlike in page
    // prompts.
    Prompt zero = prompts::brief_slice_with_options("Cell Biology Basics", "2.3 The Cell Membrane",
                                                    "pages 12–14", kPageText, true);
    answer::testing::expect_golden("section", plain);
    EXPECT_EQ(plain.user, zero.user);
    std::string expected = plain.system;
    size_t at = expected.find(prompts::kSubjectRules);
    ASSERT_NE(at, std::string::npos);
    // Nothing is added around the paragraph, so any line breaks it needs must be inside
    // kStartingFromZero itself.
    expected.insert(at + prompts::kSubjectRules.size(), prompts::kStartingFromZero);
    EXPECT_EQ(zero.system, expected);
}

TEST(StoryPrompt, GoldenWithAndWithoutPreviousEnding) {
    Prompt fresh = prompts::story_slice("Tom ran to the river.", std::nullopt);
    // With no previous ending, the user message stops at the closing source tag.
    EXPECT_EQ(fresh.user, "Story excerpt:\n<source>\nTom ran to the river.\n</source>");
    answer::testing::expect_golden("story_continued",
                                   prompts::story_slice("Tom ran to the river.", std::string("the boat drifted.")));
    // Unlike the Story page prompt, this system message has no diagram rule: it is the directive
    // and the speech rules joined with no separator.
    EXPECT_EQ(fresh.system, std::string(prompts::kStoryDirective) + std::string(prompts::kSpeechRules));
}

TEST(OverviewPrompt, GoldenAndDecimalPageCount) {
    answer::testing::expect_golden("overview",
                                   prompts::overview("Cell Biology Basics", "[Page 1]\nCells.\n[Page 2]\nMore.", 2));
    // A seven-digit count shows that the number is written as plain digits, with no grouping such
    // as 1,234,567.
    Prompt big = prompts::overview("T", "x", 1234567);
    EXPECT_EQ(big.user, "Title: T\nPages: 1234567\n\nComplete document text, with page boundaries:\nx");
}

TEST(Prompt, MessagesAreSystemThenUser) {
    Prompt prompt{"sys", "usr"};
    std::vector<llm::Message> messages = prompt.messages();
    // Must be an ASSERT, since the lines below index both elements.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], llm::Message::system("sys"));
    EXPECT_EQ(messages[1], llm::Message::user("usr"));
}

}  // namespace prompts_test
