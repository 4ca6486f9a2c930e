/*
 * Cuts and matches UTF-8 text without changing case. One template walks the text a code point at a
 * time, and the splitters into words and letters differ only in the predicate they hand it. The
 * results that are string views point into the caller's text, so that text must outlive them;
 * reply_words copies its pieces instead.
 */
#include "runtime/controller/phrase_text.h"

#include "common/char_class.h"
#include "common/unicode.h"

namespace runtime::controller {
namespace {

bool is_word_char(char32_t c) { return c == U'\'' || common::is_alphanumeric(c); }

// The non-empty runs of characters for which `keep` holds. Invalid bytes
// decode as U+FFFD, which no caller keeps.
template <class Keep>
std::vector<std::string_view> runs(std::string_view text, Keep keep) {
    std::vector<std::string_view> out;
    size_t start = 0, pos = 0;
    while (pos < text.size()) {
        const size_t at = pos;
        if (!keep(common::next_code_point(text, pos))) {
            // The run ends before the separator, at `at`, while start moves past it to pos. Two
            // separators in a row leave at equal to start, so no empty piece is added.
            if (at > start) out.push_back(text.substr(start, at - start));
            start = pos;
        }
    }
    // A run that reaches the end of the text has no separator to close it. After a trailing
    // separator start equals pos and nothing is added.
    if (pos > start) out.push_back(text.substr(start, pos - start));
    return out;
}

}  // namespace

std::vector<std::string> reply_words(std::string_view text) {
    std::vector<std::string> out;
    for (std::string_view word : runs(text, is_word_char)) out.emplace_back(word);
    return out;
}

std::string normalize_command_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t at = pos;
        // Copying the bytes from at to pos keeps a multi-byte character whole, while a multi-byte
        // separator shrinks to one space, so the output never outgrows the reserved size.
        if (is_word_char(common::next_code_point(text, pos)))
            out.append(text.substr(at, pos - at));
        else
            out.push_back(' ');
    }
    return out;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t found; (found = text.find(separator, start)) != std::string_view::npos; start = found + 1)
        out.push_back(text.substr(start, found - start));
    // The remainder is pushed even when empty: "a,,b" gives "a", "", "b", and an empty text gives
    // one empty piece.
    out.push_back(text.substr(start));
    return out;
}

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

std::string_view text_from_phrase(std::string_view text, std::string_view phrase) {
    const size_t at = text.find(phrase);
    return at == std::string_view::npos ? std::string_view() : text.substr(at);
}

std::vector<std::string_view> letter_runs(std::string_view text) { return runs(text, common::is_ascii_letter); }

std::vector<std::string_view> word_runs(std::string_view text) { return runs(text, common::is_alphanumeric); }

bool contains_phrase(std::string_view text, std::string_view phrase) {
    return text.find(phrase) != std::string_view::npos;
}

bool contains_any_phrase(std::string_view text, std::span<const std::string_view> phrases) {
    for (std::string_view phrase : phrases)
        if (contains_phrase(text, phrase)) return true;
    return false;
}

}  // namespace runtime::controller
