// Cutting text into sentences (English teaching text and Devanagari dandas)
// and sentences into clauses of whole words. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The sentences of `text` in order, each trimmed and never empty. A full stop
// after an abbreviation, an initial or a reference ("Fig. 3") does not cut.
std::vector<std::string> split_sentences(std::string_view text);

// Whether the full stop that ends `word` (stop included) ends the sentence,
// given up to 12 characters of the text after it.
bool is_sentence_break(std::string_view word, std::string_view following);

// Words of `text` in clauses: a clause closes after a word ending in , : ; or
// an em dash once it has min_words words, or at max_words words; one or two
// words left at the end join the last clause.
std::vector<std::string> split_clauses(std::string_view text, std::size_t min_words, std::size_t max_words);

}  // namespace common
