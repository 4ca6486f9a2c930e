// Number words over the built-in asset, whose tables espeak-ng read, and the
// rules between the words.
#include <gtest/gtest.h>

#include "tts/internal/multilingual/g2p.h"

using tts::multilingual::G2p;

namespace numbers_test {

const G2p& builtin() {
    static const common::Result<G2p> g2p = G2p::load();
    EXPECT_TRUE(g2p) << g2p.error().display();
    return *g2p;
}

TEST(NumberPhonemes, ScaleWordsAndSoundRules) {
    struct Case {
        const char* language;
        uint64_t number;
        const char* before;
        const char* phonemes;
    };
    const Case cases[] = {
        {"hi", 0, "#", "ʃˈuːnjə"},
        {"hi", 1000, "#", "ˈeːk hˈʌɟaːɾ"},
        {"hi", 15000000, "#", "ˈeːk kəɾˈoːr pəcˈaːs lˈaːkʰ"},
        {"hi", 123456, "#", "ˈeːk lˈaːkʰ tˈeːis hˈʌɟaːɾ cˈaːrsˈɔː cʰˈʌpːən"},
        // French: only the last word keeps its stress.
        {"fr", 1000, "#", "mˈil"},
        {"fr", 1971, "#", "mil nœfsɑ̃ swasɑ̃teˈɔ̃z"},
        {"fr", 1000000, "#", "œ̃ miljˈɔ̃"},
        {"fr", 2000000, "#", "dø miljˈɔ̃"},
        {"fr", 3000000000, "#", "tʁwa miljˈaʁ"},
        // Spanish: b, d, ɡ soften after vowels, not after a pause or n.
        {"es", 2, "e", "ðˈos"},
        {"es", 2, "n", "dˈos"},
        {"es", 2, "l", "dˈos"},
        {"es", 100, "#", "θjˈen"},
        {"es", 115, "#", "θjˈento kˈinθe"},
        {"es", 1001, "#", "mˈil ˈuno"},
        {"es", 11000, "#", "ˈonθe mˈil"},
        {"es", 21000, "#", "bˌAntiˈun mˈil"},
        {"es", 101000, "#", "θjˈento ˈun mˈil"},
        {"es", 1000000, "#", "ˈunmiʝˈon"},
        // d stays after l ("mil doscientos").
        {"es", 2222, "a", "ðˈos mˈil dosθjˈentos βˌAntiðˈos"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(builtin().number_phonemes(c.number, c.language, c.before), c.phonemes)
            << c.language << " " << c.number << " after " << c.before;
    }
}

TEST(NumberPhonemes, MissingTableEntriesGiveEmptyWords) {
    auto g2p = G2p::from_asset(R"({"vocab": {"in": [], "out": []},
                                   "numbers": {"hi": {"1": "ˈeːk", "thousand": 5}}})",
                               std::make_unique<tts::multilingual::EspeakPieceModel>());
    ASSERT_TRUE(g2p) << g2p.error().display();
    EXPECT_EQ(g2p->number_words(1000, "hi"), (std::vector<std::string>{"ˈeːk", ""}));
    EXPECT_EQ(g2p->number_phonemes(2001, "hi", "#"), "  ˈeːk");
    EXPECT_EQ(g2p->number_phonemes(7, "xx", "#"), "");
}

TEST(NumberPhonemes, DigitRunsAreSpeltOneDigitAtATime) {
    std::string digits = tts::multilingual::spell_digits("0123456789", "fr");
    EXPECT_EQ(digits, "zeʁˈo ˈœ̃ dˈø tʁwˈa kˈatʁ sˈɛ̃k sˈis sˈɛt yˈit nˈœf");
    // No Spanish softening: every digit stands after a pause. Through the
    // same loaded asset: a second load would double the test's time.
    EXPECT_EQ(tts::multilingual::spell_digits("22", "es"), "dˈos dˈos");
}

}  // namespace numbers_test
