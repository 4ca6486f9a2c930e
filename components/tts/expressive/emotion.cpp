/*
 * Turns text into a speaking style and a style into its numbers. A bracketed tag is cut off by
 * parse_emotion_tag, which hands the name inside it to from_str_loose; infer_sentence_emotion
 * works apart from that, on cue phrases and the closing mark. The accessors all read one constant
 * table indexed by the enum value, so a style's value doubles as its row number.
 */
#include "tts/expressive/emotion.h"

#include <array>

#include "common/text_case.h"
#include "common/unicode.h"

namespace tts::expressive {
namespace {

struct StyleRow {
    std::string_view label;
    float speed, pitch, breath_db, room_mix;
};
// Row order must follow the enum: Sad is 4, so the fifth row gives its speed of 0.92. Swapping
// rows would compile and silently exchange styles, and a missing row would leave an empty label
// and zeros at the end.
constexpr std::array<StyleRow, Emotion::kCount> kStyles = {{
    {"neutral", 1.0f, 1.0f, -25.0f, 0.08f},
    {"warm-teacher", 0.96f, 1.0f, -26.0f, 0.10f},
    {"friendly-narrator", 1.0f, 1.015f, -24.0f, 0.09f},
    {"happy", 1.05f, 1.045f, -22.0f, 0.08f},
    {"sad", 0.92f, 0.955f, -21.0f, 0.12f},
    {"angry", 1.12f, 1.02f, -19.0f, 0.05f},
    {"surprised", 1.08f, 1.06f, -20.0f, 0.09f},
}};

struct Name {
    std::string_view text;
    Emotion::Value style;
};
// Spellings must be lower case with hyphens, because the lookup normalizes the name and then
// compares exactly. "neutral" has no entry: it reaches Neutral through the fallback.
constexpr std::array<Name, 19> kNames = {{
    {"warm-teacher", Emotion::WarmTeacher},
    {"teacher", Emotion::WarmTeacher},
    {"instructional", Emotion::WarmTeacher},
    {"friendly-narrator", Emotion::FriendlyNarrator},
    {"friendly", Emotion::FriendlyNarrator},
    {"narrator", Emotion::FriendlyNarrator},
    {"storyteller", Emotion::FriendlyNarrator},
    {"story", Emotion::FriendlyNarrator},
    {"novel", Emotion::FriendlyNarrator},
    {"happy", Emotion::Happy},
    {"joy", Emotion::Happy},
    {"excited", Emotion::Happy},
    {"sad", Emotion::Sad},
    {"sorrow", Emotion::Sad},
    {"somber", Emotion::Sad},
    {"angry", Emotion::Angry},
    {"intense", Emotion::Angry},
    {"surprised", Emotion::Surprised},
    {"wonder", Emotion::Surprised},
}};

template <size_t N>
bool begins_with_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
    for (auto phrase : phrases)
        if (text.starts_with(phrase)) return true;
    return false;
}

template <size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& phrases) {
    for (auto phrase : phrases)
        if (text.find(phrase) != std::string_view::npos) return true;
    return false;
}

// Phrases here and below must be lower case, as they are compared with lowered text. The comma in
// entries such as "yes," and "no," keeps "yesterday" and "north" from matching.
constexpr std::array<std::string_view, 3> kCarefulStarts = {"careful", "watch out", "remember,"};
constexpr std::array<std::string_view, 4> kCautionPhrases = {"here's the catch", "the catch is", "don't confuse",
                                                             "important"};
constexpr std::array<std::string_view, 6> kSurpriseStarts = {"wait", "actually", "no,", "not really", "not quite",
                                                             "hold on"};
constexpr std::array<std::string_view, 4> kAgreeStarts = {"yeah", "yes,", "right,", "exactly"};
constexpr std::array<std::string_view, 6> kHappyPhrases = {"nailed it",   "spot on",     "good catch",
                                                           "makes sense", "think of it", "imagine"};

}  // namespace

Emotion Emotion::from_str_loose(std::string_view name) {
    // Normalizes before the lookup: " Warm_Teacher " becomes "warm_teacher" here and
    // "warm-teacher" after the loop.
    std::string key = common::full_lower(common::trim_unicode_whitespace(name));
    for (char& ch : key)
        if (ch == '_') ch = '-';
    for (const Name& entry : kNames)
        if (entry.text == key) return entry.style;
    return Neutral;
}

std::optional<Emotion> Emotion::from_u8(std::uint8_t byte) {
    // Must come before the cast, since the value later indexes the style table without a bounds
    // check. Bytes 7 to 255 give no style.
    if (byte >= kCount) return std::nullopt;
    return Emotion(static_cast<Value>(byte));
}

std::uint8_t Emotion::to_u8(std::optional<Emotion> emotion) {
    // An absent style becomes 255, which from_u8 turns back into none.
    return emotion ? static_cast<std::uint8_t>(emotion->value_) : kNone;
}

std::string_view Emotion::label() const { return kStyles[value_].label; }
float Emotion::speed_factor() const { return kStyles[value_].speed; }
float Emotion::pitch_factor() const { return kStyles[value_].pitch; }
float Emotion::breath_db() const { return kStyles[value_].breath_db; }
float Emotion::room_mix() const { return kStyles[value_].room_mix; }

std::pair<Emotion, std::string> parse_emotion_tag(std::string_view text) {
    // Returns the text as passed, outer whitespace included, not the trimmed view.
    auto untagged = [&] { return std::pair<Emotion, std::string>{Emotion::Neutral, std::string(text)}; };
    std::string_view trimmed = common::trim_unicode_whitespace(text);
    if (trimmed.empty() || trimmed.front() != '[') return untagged();
    size_t close = trimmed.find(']', 1);
    if (close == std::string_view::npos) return untagged();

    // For "[style:happy] Hi", `close` is 12, so the body is the 11 bytes "style:happy", the name
    // "happy" and the remaining text "Hi".
    std::string_view body = trimmed.substr(1, close - 1);
    std::string_view name;
    // Prefixes match by exact case, so "[Style:happy]" counts as untagged, although the name after
    // the colon may be in any case.
    if (body.size() >= 6 && body.starts_with("style:"))
        name = body.substr(6);
    else if (body.size() >= 8 && body.starts_with("emotion:"))
        name = body.substr(8);
    else if (body.size() >= 4 && body.starts_with("tag:"))
        name = body.substr(4);
    else
        return untagged();
    // An unknown name still uses up the tag: "[tag:xyz] Hi" gives neutral and "Hi".
    return {Emotion::from_str_loose(name), std::string(common::trim_unicode_whitespace(trimmed.substr(close + 1)))};
}

std::optional<Emotion> infer_sentence_emotion(std::string_view text) {
    const std::string s = common::ascii_lower(common::trim_unicode_whitespace(text));
    // Also guards the back() calls below, which need a non-empty string.
    if (s.empty()) return std::nullopt;
    const bool question = s.back() == '?';
    const bool exclamation = s.back() == '!';

    // The first rule that matches wins, so the order matters: "Careful, is it hot?" is Sad despite
    // its question mark, and "Yes, is it?" is Surprised because questions are tested before
    // agreement.
    if (begins_with_any(s, kCarefulStarts)) return Emotion::Sad;
    if (contains_any(s, kCautionPhrases)) return Emotion::Sad;
    if (begins_with_any(s, kSurpriseStarts) || question) return Emotion::Surprised;
    if (begins_with_any(s, kAgreeStarts)) return Emotion::Happy;
    // An exclamation mark decides only when no earlier rule matched: "Wait!" is Surprised, "We did
    // it!" Happy.
    if (contains_any(s, kHappyPhrases) || exclamation) return Emotion::Happy;
    return std::nullopt;
}

}  // namespace tts::expressive
