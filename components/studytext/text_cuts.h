// Cutting texts by characters (Unicode scalar values), never inside one:
// the first n characters of a prompt budget, a text without the punctuation
// around it, and a message's end fitted to the words put after it. Pure
// functions over UTF-8; a stray byte or a sequence cut short counts as one
// character and is neither a letter nor a digit.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime::controller {

// The first `n` characters, with no marker added; the whole text when it is
// that short. Grapheme clusters are not respected.
std::string take_chars(std::string_view text, std::size_t n);

// The text without its leading and trailing characters that are neither
// alphabetic nor numeric; empty when it holds no letter or digit.
std::string_view edge_trim(std::string_view text);

// A message that further sentences follow: trimmed, with a full stop added
// unless it already ends in one, "!", "?" or "…".
std::string as_sentence(std::string_view text);
// A message that a template closes with its own full stop: trimmed, without
// its final full stop.
std::string_view without_full_stop(std::string_view text);

}  // namespace runtime::controller
