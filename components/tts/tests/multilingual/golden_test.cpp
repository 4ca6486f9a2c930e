// Whole sentences through the built-in asset, with espeak-ng for pieces the
// lexicons miss.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tts/internal/multilingual/g2p.h"

using tts::multilingual::G2p;

namespace golden_test {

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

// Unknown words go to espeak-ng, whose voice is process-wide: threads
// speaking different languages at once must each get their own language.
TEST(G2pGolden, ThreadsShareTheEngine) {
    auto g2p = G2p::load();
    ASSERT_TRUE(g2p) << g2p.error().display();
    const std::pair<const char*, const char*> texts[] = {
        {"hi", "ज़ोर्बुलान्तेस क्वेक्सिफ़्रादो"}, {"es", "Zorbulantes kwexifrado"}, {"fr", "Zorbulantes kwexifrado"}};
    std::vector<std::string> expected;
    for (const auto& [language, text] : texts) expected.push_back(*g2p->phonemes(text, language));
    EXPECT_NE(expected[1], expected[2]);

    std::vector<std::thread> threads;
    std::vector<int> mismatches(3, 0);
    for (size_t t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                auto said = g2p->phonemes(texts[t].second, texts[t].first);
                if (!said || *said != expected[t]) ++mismatches[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0}));
}

}  // namespace golden_test
