// Printed notation rewritten into English words before a sentence is
// phonemised: heading numbers, acronyms, scientific notation, Big-O classes,
// LaTeX fractions, roots, integrals, sub- and superscripts, powers,
// fractions, minus signs, products, chemical formulas, Greek letters and
// mathematical symbols. English text only.
//
// Both functions are pure, never fail and may be called from any number of
// threads at once; their patterns are compiled once, on first use.
#pragma once

#include <string>
#include <string_view>

namespace tts::speech_notation {

// The text with its notation read out in words. Spaces the readings add are
// kept as they fall (no trimming, no collapsing). Invalid UTF-8 is read with
// U+FFFD in place of each bad sequence.
std::string for_speech(std::string_view text);

// Whether the text holds notation whose spoken form changed with these
// rules, so audio cached for it under the earlier rules must not be reused.
bool needs_updated_audio(std::string_view text);

}  // namespace tts::speech_notation
