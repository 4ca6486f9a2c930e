// Whole sentences through the built-in asset, with espeak-ng for pieces the
// lexicons miss.
#include <gtest/gtest.h>

#include "tts/multilingual/g2p.h"

using tts::multilingual::G2p;

namespace {

TEST(G2pGolden, SentencesWithNumbers) {
    auto g2p = G2p::load();
    ASSERT_TRUE(g2p) << g2p.error().display();
    struct Case {
        const char* language;
        const char* text;
        const char* phonemes;
    };
    const Case cases[] = {
#include "golden_cases.inc"
    };
    for (const Case& c : cases) {
        auto said = g2p->phonemes(c.text, c.language);
        ASSERT_TRUE(said) << c.text << ": " << said.error().display();
        EXPECT_EQ(*said, c.phonemes) << c.language << ": " << c.text;
    }
}

}  // namespace
