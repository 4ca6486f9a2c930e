// Sorting a learner's transcribed utterance into an intent, and removing the
// conversational openers ("sure", "great question" ...) from the start of a
// tutor reply before it is spoken. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace answer {

enum class Intent : uint8_t {
    Explain = 0,
    Example = 1,
    Simpler = 2,
    Define = 3,
    WhyMatters = 4,
    Skip = 5,
    Repeat = 6,
    Other = 7,
};

Intent intent(std::string_view utterance);

// Lowercased; every character that is neither alphanumeric nor "'" becomes a
// space; words joined by single spaces.
std::string normalize_utterance(std::string_view utterance);

// Whether some phrase occurs in `padded` (" " + normalised + " ") right after
// a space: a phrase begins at a word start but may end inside a word.
bool contains_phrase(std::string_view padded, std::span<const std::string_view> phrases);

// The reply without its leading filler openers, first letter capitalised.
std::string strip_filler_opener(std::string_view reply);

struct StrippedReply {
    std::string text;
    // False when more text after the reply could still change what is
    // stripped (the rest is empty, or is an opener or the start of one).
    bool settled = false;
};
StrippedReply strip_filler_opener_settled(std::string_view reply);

}  // namespace answer
