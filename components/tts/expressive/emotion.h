// Speaking styles of the narration: the style of a sentence comes from a
// leading tag such as "[style:happy]", else from cue phrases, else from the
// engine's default. Each style carries its speed, pitch, breath and room
// numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tts::expressive {

class Emotion {
public:
    enum Value : std::uint8_t {
        Neutral = 0,
        WarmTeacher = 1,
        FriendlyNarrator = 2,
        Happy = 3,
        Sad = 4,
        Angry = 5,
        Surprised = 6,
    };
    static constexpr std::uint8_t kCount = 7;
    // The byte that stands for "no style" where an optional style is stored.
    static constexpr std::uint8_t kNone = 255;

    constexpr Emotion(Value value = Neutral) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Text to style; a name outside the table (the empty text too) is neutral.
    static Emotion from_str_loose(std::string_view name);
    // The style of a stored byte; none for 255 and any byte out of range.
    static std::optional<Emotion> from_u8(std::uint8_t byte);
    static std::uint8_t to_u8(std::optional<Emotion> emotion);

    std::string_view label() const;
    float speed_factor() const;
    float pitch_factor() const;
    float breath_db() const;
    float room_mix() const;

private:
    Value value_;
};

// Leading "[style:…]", "[emotion:…]" or "[tag:…]" to (style, the text after
// the tag, trimmed). Without a usable tag: neutral and the text as passed.
std::pair<Emotion, std::string> parse_emotion_tag(std::string_view text);

// The style that cue phrases of the sentence suggest, if any.
std::optional<Emotion> infer_sentence_emotion(std::string_view text);

}  // namespace tts::expressive
