// The values the study session's state machine passes around: a reading
// position and one learner utterance. Plain value types, copied freely.
#pragma once

#include <cstdint>
#include <string>

#include "answer/intent.h"

namespace session::types {

struct Position {
    std::int64_t book_id = 0;
    std::int64_t page_id = 0;
    // The page under which the script holding the sentence is stored; the
    // producers of positions set it to the page id.
    std::int64_t script_page_id = 0;
    std::uint32_t sentence_index = 0;

    bool operator==(const Position&) const = default;
};

// The learner's cleaned words and what they ask for.
struct Utterance {
    std::string text;
    answer::Intent intent = answer::Intent::Other;

    // True when the text holds nothing but Unicode white space (the
    // White_Space property), and for the empty text.
    bool is_empty() const;

    bool operator==(const Utterance&) const = default;
};

}  // namespace session::types
