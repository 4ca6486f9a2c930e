// What a transcribed utterance is before the tutor is asked: a navigation
// command for the reader, a yes or a no to an offer, or a request to save a
// note. Anything not recognised is a question. The checks work on fixed
// English word and phrase lists, take UTF-8 text of any case (full Unicode
// lower-casing) and are pure.
#pragma once

#include <string_view>

namespace runtime::controller {

// "go to page 12", "next chapter", "read from the part about enzymes",
// "where it says ...", "contents".
bool is_nav_command(std::string_view text);
// A short reply of yes words only ("yes please", "go ahead", "keep going").
bool is_affirmation_reply(std::string_view text);
// A short reply of no words only ("no thanks", "not now", "nope").
bool is_decline_reply(std::string_view text);
// "take a note", "notes please", "write this down", "remember that".
bool is_save_note_request(std::string_view text);

}  // namespace runtime::controller
