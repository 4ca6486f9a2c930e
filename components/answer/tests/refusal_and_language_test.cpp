/*
 * Checks two text helpers: one decides whether a generated script is really a refusal to teach,
 * the other builds the paragraph that sets the output language. Refusals are found by wording
 * alone, so the table pairs near-identical sentences that fall on either side. The language tests
 * check the text for one language, then the fallback for codes that are not matched.
 */
#include <gtest/gtest.h>

#include <string>

#include "answer/prompts/language_prompt.h"
#include "answer/prompts/refusal.h"

namespace refusal_and_language_test {

TEST(Refusal, RefusalPhrasesAnywhereInAnyCase) {
    struct Case {
        std::string text;
        bool refusal;
    };
    // An opening such as "As an AI" or "The provided excerpt" is not enough; it counts once a
    // complaint such as "unable" or "has no" joins it. Case is ignored but characters are not
    // folded, so a no-break space or a typographic apostrophe prevents a match.
    const Case cases[] = {
        {"As an AI, I am UNABLE to read this page.", true},
        {"as an ai language model i cannot see images", true},
        {"As an AI tutor I will now explain the water cycle.", false},
        {"The provided excerpt explains how rivers carve valleys.", false},
        {"The provided excerpt has no text I can teach from.", true},
        {"The Provided Excerpt seems cut off; please send the rest.", true},
        {"The provided excerpt cannot be read.", true},
        {"There is NO READABLE TEXT on this page.", true},
        {"I don't have any information about this page.", true},
        {"I do not have any information here.", true},
        {"I have no information on this topic.", true},
        {"This page cannot be summarized.", true},
        {"This can't be summarized.", true},
        {"Could you share a clearer copy?", true},
        {"Please share the page text.", true},
        // Blind to context: advice about notes counts too.
        {"Always keep a clear copy of your notes before the exam.", true},
        {"Keep a CLEAR\u00a0copy", false},
        {"I don\u2019t have any information", false},
        {"", false},
        {"Rivers carry water to the sea. The sea is salty.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(answer::prompts::is_refusal_script(c.text), c.refusal) << c.text;
}

TEST(LanguagePrompt, OutputLanguageParagraphNamesTheLanguageFourTimes) {
    const std::string spanish = answer::prompts::language_prompt("es");
    EXPECT_TRUE(spanish.starts_with("OUTPUT LANGUAGE: Spanish. All spoken narration")) << spanish;
    size_t count = 0;
    // Moving on by one character is enough, because "Spanish" cannot overlap itself and each
    // occurrence is counted once.
    for (size_t at = spanish.find("Spanish"); at != std::string::npos; at = spanish.find("Spanish", at + 1)) ++count;
    EXPECT_EQ(count, 4u);
    EXPECT_NE(spanish.find("Use natural spoken Spanish; explain jargon in Spanish."), std::string::npos);
    EXPECT_TRUE(spanish.ends_with("For Hindi use Devanagari script."));
    // A leftover {} would mean that a placeholder was not filled in.
    EXPECT_EQ(spanish.find("{}"), std::string::npos);

    // Codes that are not matched, including an empty one and the uppercase "FR", give the English
    // paragraph rather than an error or empty text.
    EXPECT_EQ(answer::prompts::language_prompt("pt"), answer::prompts::language_prompt("en"));
    EXPECT_EQ(answer::prompts::language_prompt(""), answer::prompts::language_prompt("en"));
    EXPECT_EQ(answer::prompts::language_prompt("FR"), answer::prompts::language_prompt("en"));
    // Searches for the longer phrase because the closing sentence names Hindi even in the Spanish
    // paragraph.
    EXPECT_NE(answer::prompts::language_prompt("hi").find("MUST be in Hindi"), std::string::npos);
}

}  // namespace refusal_and_language_test
