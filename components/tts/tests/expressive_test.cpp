/*
 * Checks emotion styles and the signal processing that goes with them, using exact expected
 * values. The Emotion tests go from a style to its numbers and back through labels and byte codes,
 * then from raw text to a style, either by a leading tag or by cue phrases. The Signal tests run
 * small synthetic sample buffers through pitch shift, prosody contour, room reflections and breath
 * noise. Pitch shift and breath return new vectors, while contour and reflections change the
 * vector they are given. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <optional>
#include <vector>

#include "tts/expressive/emotion.h"
#include "tts/internal/expressive/signal.h"

namespace expressive_test {

using tts::expressive::Emotion;
using tts::expressive::infer_sentence_emotion;
using tts::expressive::parse_emotion_tag;

TEST(Emotion, StyleTable) {
    struct Row {
        Emotion style;
        const char* label;
        float speed, pitch, breath, room;
    };
    // The floats are compared with EXPECT_EQ, so a retuned style has to be changed here with the
    // same literal, not just a close one.
    const Row rows[] = {
        {Emotion::Neutral, "neutral", 1.0f, 1.0f, -25.0f, 0.08f},
        {Emotion::WarmTeacher, "warm-teacher", 0.96f, 1.0f, -26.0f, 0.10f},
        {Emotion::FriendlyNarrator, "friendly-narrator", 1.0f, 1.015f, -24.0f, 0.09f},
        {Emotion::Happy, "happy", 1.05f, 1.045f, -22.0f, 0.08f},
        {Emotion::Sad, "sad", 0.92f, 0.955f, -21.0f, 0.12f},
        {Emotion::Angry, "angry", 1.12f, 1.02f, -19.0f, 0.05f},
        {Emotion::Surprised, "surprised", 1.08f, 1.06f, -20.0f, 0.09f},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.style.label(), row.label);
        EXPECT_EQ(row.style.speed_factor(), row.speed) << row.label;
        EXPECT_EQ(row.style.pitch_factor(), row.pitch) << row.label;
        EXPECT_EQ(row.style.breath_db(), row.breath) << row.label;
        EXPECT_EQ(row.style.room_mix(), row.room) << row.label;
        EXPECT_EQ(Emotion::from_str_loose(row.label), row.style);
        // The round trip can only hold if the seven styles have seven different codes. 7 and 255
        // cannot be among them, because both decode to no style below.
        EXPECT_EQ(Emotion::from_u8(Emotion::to_u8(row.style)), row.style);
    }
    // An absent emotion has a byte of its own, 255, so it stays distinct from Neutral.
    EXPECT_EQ(Emotion::to_u8(std::nullopt), 255);
    EXPECT_EQ(Emotion::from_u8(255), std::nullopt);
    EXPECT_EQ(Emotion::from_u8(7), std::nullopt);
}

TEST(Emotion, LooseNames) {
    // Case and outer whitespace are ignored, including the no-break space U+00A0 and the
    // ideographic space U+3000. An underscore is not simply dropped: "STORYTELLER" matches but "
    // Story_Teller " does not. Names that match nothing, the empty one included, give Neutral
    // rather than an empty result.
    const std::pair<const char*, Emotion> cases[] = {
        {"teacher", Emotion::WarmTeacher},       {" Warm_Teacher ", Emotion::WarmTeacher},
        {"instructional", Emotion::WarmTeacher}, {"STORYTELLER", Emotion::FriendlyNarrator},
        {" Story_Teller ", Emotion::Neutral},    {"novel", Emotion::FriendlyNarrator},
        {"friendly", Emotion::FriendlyNarrator}, {"joy", Emotion::Happy},
        {"Excited", Emotion::Happy},             {"somber", Emotion::Sad},
        {"sorrow", Emotion::Sad},                {"intense", Emotion::Angry},
        {"wonder", Emotion::Surprised},          {"", Emotion::Neutral},
        {"grumpy", Emotion::Neutral},            {"\u00A0sad\u3000", Emotion::Sad},
    };
    for (const auto& [name, style] : cases) EXPECT_EQ(Emotion::from_str_loose(name), style) << name;
}

TEST(Emotion, LeadingTags) {
    struct Case {
        const char* text;
        Emotion style;
        const char* rest;
    };
    // The keys style, emotion and tag are accepted. Once a tag is well formed it is cut off even
    // if its name is empty or unknown, and the remaining text is trimmed at both ends. The first
    // "]" closes the tag, so "[style:] ]x" leaves "]x".
    const Case cases[] = {
        {"[style:happy] Great!", Emotion::Happy, "Great!"},
        {"[emotion: Warm_Teacher ] Now", Emotion::WarmTeacher, "Now"},
        {"[tag:happy]", Emotion::Happy, ""},
        {"  [style:sad]   Oh, no.  ", Emotion::Sad, "Oh, no."},
        {"[tag:neutral] Careful with signs.", Emotion::Neutral, "Careful with signs."},
        {"[tag:] text", Emotion::Neutral, "text"},
        {"[style:grumpy] text", Emotion::Neutral, "text"},
        {"[style:] ]x", Emotion::Neutral, "]x"},
        // no tag: the text comes back exactly as passed
        {"[mood:sad] x", Emotion::Neutral, "[mood:sad] x"},
        {"  [style:happy no close", Emotion::Neutral, "  [style:happy no close"},
        {"[style happy] x", Emotion::Neutral, "[style happy] x"},
        {" plain text ", Emotion::Neutral, " plain text "},
        {"x [style:happy]", Emotion::Neutral, "x [style:happy]"},
        {"", Emotion::Neutral, ""},
    };
    for (const auto& c : cases) {
        auto [style, rest] = parse_emotion_tag(c.text);
        EXPECT_EQ(style, c.style) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

TEST(Emotion, CuePhrases) {
    // A cue phrase outranks the closing punctuation: "Watch out?" is Sad though a bare question is
    // Surprised, and "So don't confuse them!" is Sad though "It grows!" is Happy. Between cues,
    // "Hold on" beats "imagine". Punctuation and word ends can matter: "Remember," is a cue but
    // "Remember it." is not, and "Nothing" does not count as "Not". No cue gives nullopt, not
    // Neutral.
    const std::pair<const char*, std::optional<Emotion>> cases[] = {
        {"Important: the catch is here", Emotion::Sad},
        {"Careful with signs.", Emotion::Sad},
        {"CAREFUL now", Emotion::Sad},
        {"  Remember, it halves!", Emotion::Sad},
        {"Remember it.", std::nullopt},
        {"Watch out?", Emotion::Sad},
        {"So don't confuse them!", Emotion::Sad},
        {"Wait, really?", Emotion::Surprised},
        {"Really?", Emotion::Surprised},
        {"No, the other one.", Emotion::Surprised},
        {"Not quite.", Emotion::Surprised},
        {"Nothing here.", std::nullopt},
        {"Hold on, imagine this!", Emotion::Surprised},
        {"Yes, exactly.", Emotion::Happy},
        {"Exactly right", Emotion::Happy},
        {"Imagine a cell.", Emotion::Happy},
        {"That makes sense.", Emotion::Happy},
        {"It grows!", Emotion::Happy},
        {"Oh, I see.", std::nullopt},
        {"The cell divides.", std::nullopt},
        {"no", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\u00C9TONNANT?", Emotion::Surprised},
    };
    for (const auto& [text, style] : cases) EXPECT_EQ(infer_sentence_emotion(text), style) << text;
}

// A sawtooth that climbs from -0.5 to 0.49 and restarts every 100 samples, so a changed or shifted
// sample shows up in a comparison.
std::vector<float> ramp(size_t n) {
    std::vector<float> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<float>(i % 100) / 100.0f - 0.5f;
    return s;
}

TEST(Signal, PitchShift) {
    const auto s = ramp(24000);
    // A factor this close to 1 returns the input untouched, and so does a three-sample buffer at
    // any real shift such as 2.0; four samples are already processed, as the cases below show.
    EXPECT_EQ(tts::expressive::apply_pitch_shift(s, 1.004f), s);
    EXPECT_EQ(tts::expressive::apply_pitch_shift(std::vector<float>{1, 2, 3}, 2.0f), (std::vector<float>{1, 2, 3}));
    // The length is divided by the factor: 24000 / 1.045 is about 22966.5 and 24000 / 0.955 about
    // 25130.9, so cutting off the fraction would fail both checks.
    EXPECT_EQ(tts::expressive::apply_pitch_shift(s, Emotion(Emotion::Happy).pitch_factor()).size(), 22967u);
    EXPECT_EQ(tts::expressive::apply_pitch_shift(s, Emotion(Emotion::Sad).pitch_factor()).size(), 25131u);

    // Linear interpolation between neighbours, clamped at the end.
    const auto half = tts::expressive::apply_pitch_shift(std::vector<float>{0, 1, 2, 3}, 0.5f);
    // Output sample i reads the input at i * 0.5. The last one falls at 3.5, which has no
    // right-hand neighbour, and therefore repeats the final 3.
    EXPECT_EQ(half, (std::vector<float>{0, 0.5f, 1, 1.5f, 2, 2.5f, 3, 3}));
    // Four samples divided by 100 is less than one sample, yet the result still holds the first
    // sample instead of being empty.
    EXPECT_EQ(tts::expressive::apply_pitch_shift(std::vector<float>{0, 1, 2, 3}, 100.0f), std::vector<float>{0});
    // Zero, negative and non-finite factors have no usable length, so the audio comes back as it
    // was.
    for (float bad : {0.0f, -1.5f, NAN, INFINITY})
        EXPECT_EQ(tts::expressive::apply_pitch_shift(s, bad), s) << bad;
}

TEST(Signal, ProsodyContour) {
    // 150 samples are too short for a contour and must stay as they are, even with a question
    // mark.
    std::vector<float> short_audio(150, 1.0f);
    tts::expressive::apply_prosody_contour(short_audio, 24000, "Why?");
    EXPECT_EQ(short_audio, std::vector<float>(150, 1.0f));

    struct Case {
        const char* text;
        float d;
    };
    // The last mark sets the gain the ending moves towards; trailing spaces are skipped, and empty
    // text falls like a full stop. The differences are spelled 1.08f - 1.0f because 0.08f is a
    // slightly different float, which the exact comparisons would notice.
    const Case cases[] = {{"Why? ", 1.08f - 1.0f}, {"Now!", 1.05f - 1.0f}, {"Done.", 0.92f - 1.0f}, {"", 0.92f - 1.0f}};
    for (const auto& c : cases) {
        std::vector<float> s(3000, 1.0f);  // m = 1000
        tts::expressive::apply_prosody_contour(s, 24000, c.text);
        EXPECT_EQ(s[1999], 1.0f) << c.text;
        EXPECT_EQ(s[2000], 1.0f) << c.text;
        // The ramp covers the last m samples and starts at zero offset. For "Done." the midpoint
        // is 1 - 0.5 * 0.08 = 0.96, and the final sample is one step short of the full change
        // because its index is 999 of 1000.
        EXPECT_EQ(s[2500], 1.0f + 0.5f * c.d) << c.text;
        EXPECT_EQ(s[2999], 1.0f + (999.0f / 1000.0f) * c.d) << c.text;
    }
    std::vector<float> long_audio(48000, 1.0f);  // m = 4800, 200 ms
    tts::expressive::apply_prosody_contour(long_audio, 24000, "Fine.");
    // The ramp is capped at 4800 samples here instead of a third of the buffer, so the sample just
    // before it is untouched. The final one is about 0.92.
    EXPECT_EQ(long_audio[48000 - 4801], 1.0f);
    EXPECT_LT(long_audio[47999], 0.93f);
}

TEST(Signal, RoomReflections) {
    // An impulse: the dry part shrinks by 1 - w and the echoes appear at the
    // three delays, each feeding the later ones.
    const float w = 0.1f;
    std::vector<float> s(2000, 0.0f);
    s[0] = 1.0f;
    tts::expressive::apply_room_reflections(s, 24000, w);
    EXPECT_FLOAT_EQ(s[0], 0.9f);
    // At 24 kHz the delays of 312, 504 and 816 samples are 13, 21 and 34 ms; nothing may sound one
    // sample early.
    EXPECT_EQ(s[311], 0.0f);
    EXPECT_FLOAT_EQ(s[312], 0.45f * 0.9f * w);
    EXPECT_FLOAT_EQ(s[504], 0.30f * 0.9f * w);
    EXPECT_FLOAT_EQ(s[624], 0.45f * s[312] * w);
    // Echoes are taken from output already written, so 816 collects three paths, since 312 + 504 =
    // 816. With w = 0.1 that is (0.01215 + 0.01215 + 0.18) * 0.1 = 0.02043.
    EXPECT_FLOAT_EQ(s[816], (0.45f * s[504] + 0.30f * s[312] + 0.20f * 0.9f) * w);

    // A buffer shorter than the first delay gets no echo at all, only the dry gain of 0.88.
    std::vector<float> tiny(100, 1.0f);
    tts::expressive::apply_room_reflections(tiny, 24000, 0.12f);
    EXPECT_EQ(tiny, std::vector<float>(100, 1.0f * (1.0f - 0.12f)));
}

TEST(Signal, Breath) {
    EXPECT_TRUE(tts::expressive::synthesize_breath(24000, 0, 7, -25.0f).empty());
    // The arguments are sample rate, length in milliseconds, seed and level in dB: 24000 * 0.140
    // gives 3360 samples. Equal seeds must repeat the noise exactly.
    const auto a = tts::expressive::synthesize_breath(24000, 140, 42, -25.0f);
    const auto b = tts::expressive::synthesize_breath(24000, 140, 42, -25.0f);
    const auto c = tts::expressive::synthesize_breath(24000, 140, 43, -25.0f);
    ASSERT_EQ(a.size(), 3360u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a[0], 0.0f);

    // Quiet (about -25 dB of band-limited noise), loudest around 65 %.
    auto rms = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i) sum += double(a[i]) * a[i];
        return std::sqrt(sum / double(to - from));
    };
    // The 65 % point of 3360 samples is 2184, inside the first window; the other two cover the 200
    // samples at each edge, where the envelope is low.
    const double peak = rms(2000, 2400), start = rms(0, 200), end = rms(3160, 3360);
    EXPECT_GT(peak, 3 * start);
    EXPECT_GT(peak, 3 * end);
    for (float x : a) EXPECT_LT(std::fabs(x), 0.2f);

    // 6 dB louder is twice the amplitude of the same noise.
    const auto louder = tts::expressive::synthesize_breath(24000, 140, 42, -19.0f);
    // Both breaths use seed 42, so single samples can be compared; the ratio is 10^(6/20), about
    // 1.995.
    EXPECT_NEAR(louder[2200] / a[2200], std::pow(10.0f, 6.0f / 20.0f), 1e-4);
    EXPECT_EQ(tts::expressive::synthesize_breath(16000, 100, 1, -20.0f).size(), 1600u);
}

}  // namespace expressive_test
