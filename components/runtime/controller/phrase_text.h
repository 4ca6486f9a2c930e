// Text primitives that the spoken reply, command and note checks are built
// on: cutting an utterance into words, normalising a command text and
// matching phrases. Pure functions over UTF-8; none lower-cases its input
// (callers lower-case the utterance first). "Alphanumeric" is alphabetic or
// numeric in the Unicode sense; invalid bytes count as neither.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace runtime::controller {

// The words of a short reply: the non-empty pieces between characters that
// are neither alphanumeric nor an apostrophe ('), unchanged, in order.
std::vector<std::string> reply_words(std::string_view text);

// Every character that is neither alphanumeric nor an apostrophe becomes one
// space; runs of spaces are kept and nothing is trimmed.
std::string normalize_command_text(std::string_view text);

// The pieces between the occurrences of `separator`, empty pieces included.
std::vector<std::string_view> split_at(std::string_view text, char separator);

// Byte-for-byte membership.
bool is_one_of(std::string_view word, std::span<const std::string_view> words);

// The text from the first occurrence of `phrase` to the end, phrase
// included; empty when the phrase does not occur.
std::string_view text_from_phrase(std::string_view text, std::string_view phrase);

// The runs of ASCII letters (any other character separates).
std::vector<std::string_view> letter_runs(std::string_view text);

// The runs of alphanumeric characters.
std::vector<std::string_view> word_runs(std::string_view text);

// Plain substring containment, not a word test: "in detail" is found in
// "in details".
bool contains_phrase(std::string_view text, std::string_view phrase);
bool contains_any_phrase(std::string_view text, std::span<const std::string_view> phrases);

}  // namespace runtime::controller
