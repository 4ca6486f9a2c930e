/*
 * Readies page text for keyword searches and counts how often a word stands alone in it. Positions
 * are byte offsets into UTF-8, so the neighbours of a hit are decoded as whole characters before
 * they are judged.
 */
#include "diagram/internal/page_text.h"

#include <algorithm>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace runtime::diagram {

namespace {

bool is_word_character(char32_t c) { return common::is_alphabetic(c) || common::is_numeric(c); }

// Whether the character ending just before `pos` is a letter or digit.
bool word_character_before(std::string_view text, std::size_t pos) {
    if (pos == 0) return false;
    const std::size_t start = common::floor_char_boundary(text, pos - 1);
    std::size_t at = start;
    return is_word_character(common::next_code_point(text, at));
}

bool word_character_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return false;
    return is_word_character(common::next_code_point(text, pos));
}

}  // namespace

std::string padded_page_text(std::string_view raw) {
    // The leading space and the replaced newlines put a space before a word that opens the page or
    // a line, so a search for " eye" finds it there too.
    std::string padded = " " + common::to_lower(raw);
    std::ranges::replace(padded, '\n', ' ');
    return padded;
}

std::size_t count_whole_words(std::string_view text, std::string_view word) {
    if (word.empty()) return 0;
    std::size_t count = 0;
    std::size_t pos = text.find(word);
    while (pos != std::string_view::npos) {
        const std::size_t end = pos + word.size();
        if (!word_character_before(text, pos) && !word_character_at(text, end)) {
            ++count;
            pos = text.find(word, end);
        } else {
            // A rejected hit moves the search by one byte only, since a whole word may overlap it.
            pos = text.find(word, pos + 1);
        }
    }
    return count;
}

}  // namespace runtime::diagram
