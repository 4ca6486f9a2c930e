// A page script the tutor stopped writing before its end: at the token
// limit, or when its stream broke. What of it is worth keeping (its whole
// sentences), how the rest is asked for, and the spoken sentence that says
// a lesson stopped short. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "llm/message.h"

namespace runtime::narration {

// Spoken after the last whole sentence of a lesson whose rest did not come.
inline constexpr std::string_view kCutShortSentence = "The tutor's lesson stopped here, before its end.";

// The cut fell in the spoken lesson, before any diagram line or teaching
// notes: the lesson itself is unfinished.
bool cut_in_spoken_lesson(std::string_view reply);

// The reply up to the end of its last whole sentence, as written; empty
// when not one sentence is whole.
std::string whole_sentences(std::string_view reply);

// The request again, with the kept start of the reply as the tutor's own
// and a request to go on from where it stops.
std::vector<llm::Message> rest_request(const std::vector<llm::Message>& messages, std::string_view kept);

// The kept sentences followed by kCutShortSentence.
std::string cut_short(std::string_view kept);

}  // namespace runtime::narration
