/*
 * Checks how a learner's utterance maps to an intent, and how filler words are cut from the start
 * of a reply. The intent tests go from whole utterances down to the two helpers, normalisation and
 * phrase search. The filler tests cover the stripped text and then its settled flag, which matters
 * when a reply arrives in pieces. The tests share no state, and the tables print the failing
 * input.
 */
#include <gtest/gtest.h>

#include <string>

#include "answer/intent.h"

using answer::Intent;

namespace intent_test {

TEST(Intent, CommandsAndPhraseTables) {
    struct Case {
        const char* utterance;
        Intent intent;
    };
    const Case cases[] = {
        {"Repeat.", Intent::Repeat},
        {"REPEAT", Intent::Repeat},
        {"  Could you   repeat that?? ", Intent::Repeat},
        {"skip!", Intent::Skip},
        {"Go to the next section.", Intent::Skip},
        {"skip it", Intent::Other},
        {"next one", Intent::Other},
        {"what does osmosis mean", Intent::Define},
        {"What is osmosis?", Intent::Explain},
        {"why does this matter?", Intent::WhyMatters},
        {"why", Intent::Explain},
        {"Whyyy", Intent::Explain},
        {"I don't get it", Intent::Simpler},
        {"give me an example, why does this matter, what is it", Intent::Example},
        {"can you simplify that", Intent::Simpler},
        {"what's the contextual meaning", Intent::WhyMatters},
        {"I\u2019m confused", Intent::Explain},
        {"I don\u2019t understand", Intent::Other},
        {"dont understand", Intent::Simpler},
        {"nice weather", Intent::Other},
        {"", Intent::Other},
        // A phrase must start a word: "explain" holds "plain" but not at a word start.
        {"explain osmosis", Intent::Explain},
        {"counterexample please", Intent::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(answer::intent(c.utterance), c.intent) << '"' << c.utterance << '"';
}

TEST(Intent, NormalisationKeepsLettersOfAnyScriptAndApostrophes) {
    // The hyphen turns into a space, runs of spaces shrink to one and the ends are trimmed, while
    // the ASCII apostrophe stays.
    EXPECT_EQ(answer::normalize_utterance("  Qu'est-ce que  la MITOSE? "), "qu'est ce que la mitose");
    // Lowercasing reaches beyond ASCII (Í becomes í), and a non-Latin digit is kept.
    EXPECT_EQ(answer::normalize_utterance("¿Qué es la FOTOSÍNTESIS? ٣"), "qué es la fotosíntesis ٣");
    EXPECT_EQ(answer::normalize_utterance("...!"), "");
}

TEST(Intent, ContainsPhraseAtWordStarts) {
    constexpr std::string_view kPhrases[] = {"simpl", "for instance"};
    // A phrase need only begin a word, so the stem "simpl" finds "simpler".
    EXPECT_TRUE(answer::contains_phrase(" make it simpler ", kPhrases));
    EXPECT_TRUE(answer::contains_phrase(" for instance ", kPhrases));
    EXPECT_FALSE(answer::contains_phrase(" oversimplified ", kPhrases));
    // The match needs a space before the phrase, so text must be padded with spaces before the
    // call or its first word is missed.
    EXPECT_FALSE(answer::contains_phrase("simple", kPhrases));
}

TEST(FillerOpener, StripsOpenersOneAfterAnother) {
    struct Case {
        const char* reply;
        const char* expected;
    };
    // After stripping, the first letter is capitalised, which can lengthen the text (ß becomes
    // SS). A lone "so" or "sure" survives, but "okay!!" leaves an empty string, so callers must
    // cope with an empty result.
    const Case cases[] = {
        {"Sure, so, the cell divides.", "The cell divides."},
        {"Great question! Mitosis has four phases.", "Mitosis has four phases."},
        {"okay so cells divide", "Cells divide"},
        {"Sure thing, here it is.", "Sure thing, here it is."},
        {"sure thing", "Sure thing"},
        {"so", "So"},
        {"sure", "Sure"},
        {"okay!!", ""},
        {"    ", ""},
        {"", ""},
        {"like the cell wall", "The cell wall"},
        {"Oh yeah, right", "Right"},
        {"  \u2003Well\u2014that's it.", "That's it."},
        {"That's a great question. Let me explain. Osmosis is diffusion.", "Osmosis is diffusion."},
        {"Alright - ok. yes, ß is a letter", "SS is a letter"},
        {"Okay\nthe answer", "Okay\nthe answer"},
        {"Sowing seeds is next.", "Sowing seeds is next."},
        {"OKAY, ÉCOUTE.", "ÉCOUTE."},
        {"yes, écoute", "Écoute"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer::strip_filler_opener(c.reply), c.expected) << '"' << c.reply << '"';
}

TEST(FillerOpener, SettledOnlyWhenMoreTextCannotChangeTheResult) {
    struct Case {
        const char* reply;
        bool settled;
    };
    // "Th" is unsettled because it can still grow into "That's a great question", whereas "The"
    // cannot. Likewise "Let me" may become "Let me explain", but "Let me see" rules that out.
    const Case cases[] = {
        {"Sure, the cell", true}, {"Sure, so", false},        {"Sure, th", false},  {"Sure, that's a", false},
        {"Sure, ", false},        {"Oh ye", false},           {"So what is it", true}, {"The", true},
        {"Th", false},            {"Let me", false},          {"Let me see", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer::strip_filler_opener_settled(c.reply).settled, c.settled) << '"' << c.reply << '"';
}

}  // namespace intent_test
