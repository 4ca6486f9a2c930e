/*
 * Separates the speech in a reply from the diagram object after the marker, and matches a
 * diagram's anchor to a sentence. The speech length and the split both look for the first marker;
 * the former falls back on a partial match at the end, the latter on brace counting to find where
 * the object closes. Nothing is remembered between calls, so a growing reply is scanned afresh
 * from its start each time.
 */
#include "diagram/marker.h"

#include <algorithm>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "studytext/json_scan.h"

namespace runtime::diagram {

namespace {

constexpr std::size_t kMinWordBytes = 3;
constexpr double kAnchorShare = 0.5;

// Pieces between characters that are not letters or digits, of 3 bytes or
// more, with the full lower-case mapping.
std::vector<std::string> anchor_words(std::string_view text) {
    std::vector<std::string> words;
    auto keep = [&](std::string_view piece) {
        // The length is in bytes and taken before lower-casing: "is" is dropped, but "né" has 3
        // bytes and stays.
        if (piece.size() < kMinWordBytes) return;
        words.push_back(common::full_lower(piece));
    };
    std::size_t start = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        // Reading a code point moves `pos` on, so `at` keeps where the separator began: the word
        // ends there and the next starts after it.
        std::size_t at = pos;
        if (!common::is_alphanumeric(common::next_code_point(text, pos))) {
            keep(text.substr(start, at - start));
            start = pos;
        }
    }
    // The last word has no separator behind it; an empty remainder fails the length test.
    keep(text.substr(start));
    return words;
}

}  // namespace

std::size_t partial_marker_start(std::string_view text, std::string_view marker) {
    // The marker must not be empty, since the subtraction is unsigned.
    std::size_t longest = std::min(text.size(), marker.size() - 1);
    // Longest first, so that "Hi @@" gives 3. Starting from one character would match the last "@"
    // alone and give 4, letting the other through as speech.
    for (std::size_t n = longest; n > 0; --n) {
        if (text.substr(text.size() - n) == marker.substr(0, n)) return text.size() - n;
    }
    return text.size();
}

std::size_t safe_speak_len(std::string_view text) {
    std::size_t at = text.find(kMarker);
    if (at != std::string_view::npos) return at;
    return partial_marker_start(text, kMarker);
}

std::optional<std::size_t> json_object_len(std::string_view text) {
    JsonStringTracker strings;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The tracker must see each character in order to know when a string opens or closes. In
        // {"a":"}"} the brace at index 6 is skipped and the one at index 8 gives length 9.
        if (!strings.outside_string(text[i])) continue;
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}') {
            if (depth == 0) return std::nullopt;
            if (--depth == 0) return i + 1;
        }
    }
    return std::nullopt;
}

SplitReply split_marker(std::string_view text) {
    std::size_t at = text.find(kMarker);
    if (at == std::string_view::npos) return {std::string(text), std::nullopt};

    std::string_view before = text.substr(0, at);
    // The trimmed view points into `before`, which lets its offset be computed: "  Hi " has offset
    // 2 and length 2, so the first 4 bytes are kept.
    std::string_view trimmed = common::trim_unicode_whitespace(before);
    // Only the end is trimmed: leading white space stays.
    std::size_t end = trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() - before.data()) + trimmed.size();
    SplitReply out{std::string(before.substr(0, end)), std::nullopt};

    std::size_t open = text.find('{', at + kMarker.size());
    if (open == std::string_view::npos) return out;
    if (auto len = json_object_len(text.substr(open))) out.json = std::string(text.substr(open, *len));
    return out;
}

std::optional<std::size_t> anchor_sentence(const std::vector<std::string>& sentences,
                                           const std::optional<std::string>& anchor) {
    if (!anchor) return std::nullopt;
    std::vector<std::string> query = anchor_words(*anchor);
    if (query.empty()) return std::nullopt;

    double best_score = 0.0;
    std::size_t best = 0;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        std::vector<std::string> words = anchor_words(sentences[i]);
        // Counts over the anchor's words, so a repeated one weighs twice. Words must be equal:
        // "cell" does not match "cells".
        std::size_t hits = std::ranges::count_if(query, [&](const std::string& q) {
            return std::ranges::find(words, q) != words.end();
        });
        double score = static_cast<double>(hits) / static_cast<double>(query.size());
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    // Two hits out of four words score 0.5 and pass; one out of three does not.
    if (sentences.empty() || best_score < kAnchorShare) return std::nullopt;
    return best;
}

}  // namespace runtime::diagram
