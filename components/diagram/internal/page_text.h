// The working texts of a page that diagrams are derived from, and the two
// keyword tests on them: a plain substring test, and a whole-word test for
// the few keywords that would otherwise be found inside unrelated words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runtime::diagram {

// One space, then the text in Unicode lower case with every line feed as a
// space; the leading space lets " eye" or " cycle" match at the start.
std::string padded_page_text(std::string_view raw);

inline bool has(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

// Occurrences of `word` that neither start nor end inside a run of letters
// and digits, counted without overlap.
std::size_t count_whole_words(std::string_view text, std::string_view word);
inline bool has_whole_word(std::string_view text, std::string_view word) { return count_whole_words(text, word) > 0; }

}  // namespace runtime::diagram
