// The push-to-talk buffer with the real Silero detector on espeak-ng speech
// and a stand-in recogniser whose text tells how long each decoded piece was:
// for n samples it gives the first int(n / 64 * 0.144) of the words
// "w1 w2 ...", and nothing for quiet audio.
#include "stt/hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "common/unicode.h"
#include "fixtures.h"

namespace stt {
namespace hold_test {

namespace fs = std::filesystem;

constexpr size_t kWords = 400;

// What the counting stand-in gives for a piece of n loud samples.
std::string counted(size_t n) {
    const size_t k = static_cast<size_t>(static_cast<double>(n / 64 * 384) / 16000.0 * 6);
    std::string out;
    for (size_t i = 1; i <= std::min(k, kWords); ++i) out += (i > 1 ? " w" : "w") + std::to_string(i);
    return out;
}

std::shared_ptr<const Stt> counting_standin() {
    static test::ScratchDir* dir = [] {
        auto* made = new test::ScratchDir();
        std::vector<std::string> words;
        for (size_t i = 1; i <= kWords; ++i) words.push_back("w" + std::to_string(i));
        test::make_standin(made->path(), words);
        return made;
    }();
    static const int cleanup = std::atexit([] { delete dir; });
    (void)cleanup;
    auto stt = Stt::load(dir->path(), 1);
    if (!stt) throw std::runtime_error(stt.error().display());
    return *stt;
}

Hold new_hold() {
    auto hold = Hold::create(counting_standin(), {test::silero_model(), 0.35f, {}});
    if (!hold) throw std::runtime_error(hold.error().display());
    return std::move(*hold);
}

std::vector<float> silence(size_t n) { return std::vector<float>(n, 0.0f); }

std::vector<float> tone(size_t n, float level = 0.1f) {
    std::vector<float> samples(n);
    for (size_t i = 0; i < n; ++i) samples[i] = level * std::sin(0.07f * static_cast<float>(i));
    return samples;
}

void append(std::vector<float>& to, const std::vector<float>& more) { to.insert(to.end(), more.begin(), more.end()); }

// The runs "w1 ... wk" a text is made of, as their lengths k.
std::vector<size_t> runs(const std::string& text) {
    std::vector<size_t> out;
    for (auto word : common::split_unicode_whitespace(text)) {
        if (word == "w1") out.push_back(0);
        if (!out.empty()) ++out.back();
    }
    return out;
}

// The first sample count at which the stand-in gives k words.
size_t samples_for(size_t k) {
    size_t n = 0;
    while (runs(counted(n)).empty() ? k > 0 : runs(counted(n))[0] < k) n += 64;
    return n;
}

std::optional<std::string> push(Hold& hold, const std::vector<float>& audio, size_t from, size_t to) {
    return hold.push(std::span<const float>(audio).subspan(from, to - from));
}

TEST(Hold, TwoSentencesWithAPauseAreCutAtThePauseAndRecognised) {
    const auto first = test::speak("What is entropy in a closed system?");
    const auto second = test::speak("Explain it with a simple example.");
    std::vector<float> audio = silence(4800);
    append(audio, first);
    append(audio, silence(16000));  // one second of pause
    const size_t second_at = audio.size();
    append(audio, second);
    append(audio, silence(9600));

    Hold hold = new_hold();
    std::vector<std::vector<size_t>> partials;
    std::vector<size_t> partial_at;
    std::optional<std::string> last;
    for (size_t at = 0; at < audio.size(); at += 800) {
        const size_t to = std::min(audio.size(), at + 800);
        auto partial = push(hold, audio, at, to);
        if (!partial) continue;
        partials.push_back(runs(*partial));
        partial_at.push_back(to);
        last = partial;
    }
    ASSERT_TRUE(last);

    // The detector cut twice: once in the pause, once after the second
    // sentence; each piece runs from the previous cut, so the two pieces
    // cover the first sentence, the pause and the second sentence.
    const std::vector<size_t> pieces = runs(*last);
    ASSERT_EQ(pieces.size(), 2u) << *last;
    const size_t first_cut = samples_for(pieces[0]);
    EXPECT_GT(first_cut, 4800 + first.size() / 2);
    EXPECT_LT(first_cut, second_at);
    const size_t second_cut = samples_for(pieces[0]) + samples_for(pieces[1]);
    EXPECT_GT(second_cut, second_at + second.size() / 2);
    EXPECT_LE(second_cut, audio.size());

    // Before the first cut the partials are one growing run (the leading
    // silence alone decodes to nothing); the cut itself brings a partial
    // sooner than the step; from then on the first piece stays as it is.
    EXPECT_TRUE(partials.front().empty());
    auto fixed = std::find_if(partials.begin(), partials.end(),
                              [&](const auto& p) { return !p.empty() && p[0] == pieces[0]; });
    ASSERT_NE(fixed, partials.end());
    ASSERT_NE(fixed, partials.begin());
    for (auto it = partials.begin(); it != fixed; ++it) EXPECT_LE(it->size(), 1u);
    for (auto it = fixed; it != partials.end(); ++it) EXPECT_EQ(it->at(0), pieces[0]);
    const size_t cut_partial = static_cast<size_t>(fixed - partials.begin());
    EXPECT_LT(partial_at[cut_partial] - partial_at[cut_partial - 1], 4800u);

    // The question is short and was cut, so one decode of all of it is tried
    // and, with about as many words as the pieces, wins.
    EXPECT_EQ(std::move(hold).finish().text, counted(audio.size()));
}

TEST(Hold, AudioShorterThanTheMinimumGivesNoTranscript) {
    EXPECT_EQ(new_hold().finish().text, "");

    Hold pushed = new_hold();
    const auto audio = tone(1500);
    EXPECT_FALSE(push(pushed, audio, 0, audio.size()));
    EXPECT_EQ(std::move(pushed).finish().text, "");

    Hold last_batch = new_hold();
    last_batch.push_before_finish(tone(1599));
    EXPECT_EQ(std::move(last_batch).finish().text, "");

    Hold enough = new_hold();
    enough.push_before_finish(tone(1600));
    EXPECT_EQ(std::move(enough).finish().text, "w1 w2 w3");
}

TEST(Hold, PartialsComeEveryStepOfNewAudio) {
    // A steady tone is no speech to the detector: only the step makes partials.
    const auto audio = tone(20000);
    Hold hold = new_hold();
    std::vector<size_t> partial_at;
    for (size_t at = 0; at < audio.size(); at += 1000) {
        auto partial = push(hold, audio, at, at + 1000);
        if (!partial) continue;
        partial_at.push_back(at + 1000);
        EXPECT_EQ(*partial, counted(at + 1000));
    }
    EXPECT_EQ(partial_at, (std::vector<size_t>{5000, 10000, 15000, 20000}));
    // Nothing came after the last partial and no piece was cut: the partial
    // stands, without a whole-question pass.
    EXPECT_EQ(std::move(hold).finish().text, counted(20000));
}

std::vector<float> tone_with_quiet_frames(size_t n, const std::vector<size_t>& quiet_starts) {
    auto audio = tone(n);
    for (size_t start : quiet_starts) std::fill_n(audio.begin() + static_cast<long>(start), 320, 0.0f);
    return audio;
}

TEST(Hold, LongSpeechIsCutAtTheEarliestQuietestFrameNearTheEnd) {
    // 64000 samples untranscribed is not yet too many.
    const size_t length = 64320;
    const size_t window = length - 24000;
    const auto audio = tone_with_quiet_frames(length, {window + 320 * 10, window + 320 * 30});
    Hold hold = new_hold();
    auto first = push(hold, audio, 0, 64000);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, counted(64000));

    // 320 more samples: a forced cut in the middle of the first silent frame,
    // and a partial in the same call although the step is far from reached.
    auto second = push(hold, audio, 64000, length);
    ASSERT_TRUE(second);
    const size_t cut = window + 320 * 10 + 160;
    EXPECT_EQ(*second, counted(cut) + " " + counted(length - cut));

    // Nothing came after that partial, so it is the candidate; one decode of
    // the whole question gives about as many words, and wins.
    EXPECT_EQ(std::move(hold).finish().text, counted(length));
}

TEST(Hold, QuietFramesOutsideTheWindowAreNotChosen) {
    // Silent frames just before the window and in the last 200 ms lose to a
    // merely quieter frame inside it.
    const size_t length = 64320;
    const size_t window = length - 24000;
    auto audio = tone_with_quiet_frames(length, {window - 320, length - 3200});
    const size_t quieter = window + 320 * 40;
    for (size_t i = quieter; i < quieter + 320; ++i) audio[i] *= 0.1f;
    Hold hold = new_hold();
    (void)push(hold, audio, 0, 64000);
    auto partial = push(hold, audio, 64000, length);
    ASSERT_TRUE(partial);
    EXPECT_EQ(*partial, counted(quieter + 160) + " " + counted(length - quieter - 160));
}

std::vector<float> steady(size_t n, float rms) {
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = (i % 2 == 0) ? rms : -rms;
    return out;
}

TEST(Hold, QuietTailAfterTheLastPartialKeepsThePartial) {
    struct Case {
        size_t tail;
        float rms;
        bool silent;
    };
    const Case cases[] = {
        {3000, 0.0015f, true},  {5000, 0.0015f, false}, {4000, 0.0019f, true},
        {1900, 0.0035f, true},  {2100, 0.0035f, false}, {20000, 0.00015f, true},
        {20000, 0.0003f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tail << " samples at " << c.rms);
        Hold hold = new_hold();
        const auto speech = tone(4800);
        auto partial = push(hold, speech, 0, speech.size());
        ASSERT_TRUE(partial);
        hold.push_before_finish(steady(c.tail, c.rms));
        // A tail that is not silent makes the rest be decoded, and the longer
        // text wins.
        EXPECT_EQ(std::move(hold).finish().text, c.silent ? *partial : counted(4800 + c.tail));
    }
}

TEST(Hold, CreationFailures) {
    test::ScratchDir dir;
    const fs::path missing = dir.path() / "silero_vad.onnx";
    auto none = Hold::create(counting_standin(), {missing, 0.35f, {}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(), "failed to create Silero VAD: missing model file: " + missing.string());

    // A damaged file without a digest reaches the library, which refuses it.
    test::write_file(missing, "damaged");
    auto damaged = Hold::create(counting_standin(), {missing, 0.35f, {}});
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().message(), "failed to create Silero VAD");

    // With the model's digest, a file that differs never reaches it.
    const std::string silero_sha = "2623a2953f6ff3d2c1e61740c6cdb7168133479b267dfef114a4a3cc5bdd788f";
    auto refused = Hold::create(counting_standin(), {missing, 0.35f, silero_sha});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain().at(1), "model file " + missing.string() + " does not match its SHA-256");

    EXPECT_TRUE(Hold::create(counting_standin(), {test::silero_model(), 0.35f, silero_sha}));
}

TEST(Hold, SpelledRuns) {
    EXPECT_FALSE(has_spelled_run("the A T P cycle"));
    EXPECT_TRUE(has_spelled_run("the A T P C cycle"));
    EXPECT_TRUE(has_spelled_run("A, T. P-C"));  // separators neither count nor end a run
    EXPECT_FALSE(has_spelled_run("A T P cycle C"));
    EXPECT_TRUE(has_spelled_run("x2y3z4w"));  // digits separate letters too
    EXPECT_FALSE(has_spelled_run(""));
}

TEST(Hold, WholeQuestionTextAgainstThePieces) {
    auto words = [](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += (i ? " word" : "word");
        return out;
    };
    const std::string ten = words(10);
    struct Case {
        size_t whole_words;
        bool whole_wins;
    };
    for (const Case& c : {Case{0, false}, Case{5, false}, Case{6, true}, Case{10, true}, Case{23, true},
                          Case{24, false}, Case{40, false}}) {
        SCOPED_TRACE(c.whole_words);
        const std::string whole = words(c.whole_words);
        EXPECT_EQ(choose_whole_text(ten, whole), c.whole_wins ? whole : ten);
    }
    EXPECT_EQ(choose_whole_text("", "anything at all"), "anything at all");
    // A spelled run the whole text lost keeps the pieces; one it kept does not.
    EXPECT_EQ(choose_whole_text("the A T P C cycle", "the ATP cycle"), "the A T P C cycle");
    EXPECT_EQ(choose_whole_text("the A T P C cycle", "the A T P C cycle again"), "the A T P C cycle again");
}

}  // namespace hold_test
}  // namespace stt
