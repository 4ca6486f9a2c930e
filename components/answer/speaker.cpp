/*
 * Buffers incoming text and releases it as trimmed chunks as soon as a cut can be decided. A push
 * first passes a start gate, which waits for enough words and, unless fillers are kept, for the
 * opener removal to settle; later pushes go straight to the drain loop. That loop takes the
 * earliest cut, moves the text before it out of the buffer and repeats until the scanner needs
 * more text. Dots get a check of their own because they also end abbreviations and initials. The
 * chunk and word counters pick the length limits and end the output once the word cap would be
 * passed.
 */
#include "answer/speaker.h"

#include "answer/intent.h"
#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace answer {
namespace {

// Entries are lowercase and lack the final dot, because they are compared with what word_before
// returns: "E.g." is looked up as "e.g".
constexpr std::string_view kAbbreviations[] = {"e.g", "i.e", "mrs", "viz", "smt", "hon", "vs",   "dr",   "mr",
                                              "ms",  "st",  "sr",  "jr",  "cf",  "al",  "prof", "shri", "approx"};
// Abbreviations that only hold before a number ("fig. 3").
constexpr std::string_view kNumberAbbreviations[] = {"no", "art", "sec", "fig", "eq", "ch", "vol", "pp", "para"};

bool in_list(std::string_view word, std::span<const std::string_view> list) {
    for (std::string_view entry : list)
        if (entry == word) return true;
    return false;
}

bool is_ws(char32_t c) { return common::is_unicode_whitespace(c); }

size_t count_words(std::string_view text) { return common::split_unicode_whitespace(text).size(); }

bool is_blank(std::string_view text) { return common::trim_unicode_whitespace(text).empty(); }

std::string_view trim_start(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        // Decodes with a copy of the position, so that `pos` still points at the first character
        // that is not white space when the loop stops.
        size_t next = pos;
        if (!is_ws(common::next_code_point(text, next))) break;
        pos = next;
    }
    return text.substr(pos);
}

// "u.s", "a.m": short, and every piece between dots one character.
bool is_dotted_initials(std::string_view word) {
    // The limit is in bytes: "u.s.a" (5) can pass, "a.b.c.d" (7) cannot.
    if (word.size() > 6) return false;
    size_t start = 0;
    for (;;) {
        size_t dot = word.find('.', start);
        std::string_view piece = word.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (common::count_chars(piece) != 1) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// The word a "." at `dot` ends: back to the last white space, leading quotes
// and "(" stripped, lowercased.
std::string word_before(std::string_view text, size_t dot) {
    size_t start = 0;
    for (size_t pos = 0; pos < dot;) {
        char32_t c = common::next_code_point(text, pos);
        if (is_ws(c)) start = pos;
    }
    std::string_view word = text.substr(start, dot - start);
    for (;;) {
        if (!word.empty() && (word[0] == '"' || word[0] == '\'' || word[0] == '(')) {
            word.remove_prefix(1);
        } else if (word.starts_with("\u201C")) {
            // U+201C takes three bytes in UTF-8.
            word.remove_prefix(3);
        } else {
            break;
        }
    }
    return common::to_lower(word);
}

enum class Decision { Cut, NoCut, Wait };

// Whether the "." at `dot` ends a sentence. The text after it is known to
// start with white space, a double quote or ")", or to be missing (flush).
Decision full_stop(std::string_view text, size_t dot, bool flush) {
    std::string word = word_before(text, dot);
    // A one-character word does not end a sentence, so "J. Smith" and a list number such as "1.
    // Roots" stay whole.
    if (common::count_chars(word) < 2 || in_list(word, kAbbreviations) || is_dotted_initials(word)) return Decision::NoCut;
    std::optional<char32_t> next;
    for (size_t pos = dot + 1; pos < text.size();) {
        char32_t c = common::next_code_point(text, pos);
        if (!is_ws(c)) {
            next = c;
            break;
        }
    }
    // Only white space follows so far. The next character decides the case, so without flush the
    // answer has to wait for it.
    if (!next) return flush ? Decision::Cut : Decision::Wait;
    if (common::is_lowercase(*next) && common::is_alphanumeric(*next)) return Decision::NoCut;
    // The digit matters: "no. 5" stays together, while "He said no. Then" is cut.
    if (*next >= U'0' && *next <= U'9' && in_list(word, kNumberAbbreviations)) return Decision::NoCut;
    return Decision::Cut;
}

struct Cut {
    size_t chunk_end;   // the chunk is text[0..chunk_end)
    size_t rest_start;  // the buffer goes on from here
};

// The first cut point of `text`, or none when more text is needed first.
std::optional<Cut> find_cut(std::string_view text, size_t min_words, size_t max_words, bool flush) {
    // Counts finished words only; the word being read is added as `words + 1` where a soft break
    // is tested.
    size_t words = 0;
    bool in_word = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t at = pos;
        char32_t c = common::next_code_point(text, pos);
        std::optional<char32_t> next;
        if (pos < text.size()) {
            size_t peek = pos;
            next = common::next_code_point(text, peek);
        }

        if (is_ws(c)) {
            if (in_word) {
                in_word = false;
                // The hard limit acts on the white space after a word, so a word that is still
                // arriving is not cut in two. With a limit of 6, the cut falls at the space after
                // the sixth word.
                if (++words >= max_words) return Cut{at, pos};
            }
            continue;
        }
        in_word = true;

        if (c == U',' || c == U';' || c == U':' || c == U'\u2014') {
            // White space must follow, which keeps "1,000" and "10:30" whole. With a minimum of 3,
            // "Well, plants use light, then" passes over the first comma (1 word) and cuts after
            // "light," (3 finished words plus the current one).
            bool breaks = next ? is_ws(*next) : flush;
            if (breaks && words + 1 >= min_words) return Cut{pos, pos};
            continue;
        }

        bool danda = c == U'\u0964' || c == U'\u0965';
        if (c == U'.' || c == U'!' || c == U'?' || danda) {
            // A danda may end a sentence with no space after it, but still needs a next character
            // or flush. In "What?!" the "?" is passed over because "!" follows, so both marks stay
            // in one chunk.
            bool may_end = next ? (danda || is_ws(*next) || *next == U'"' || *next == U')') : flush;
            if (!may_end) continue;
            if (c != U'.') return Cut{pos, pos};
            switch (full_stop(text, at, flush)) {
                case Decision::Cut:
                    return Cut{pos, pos};
                case Decision::NoCut:
                    break;
                case Decision::Wait:
                    // Stop here instead of scanning on: the white space after the dot could
                    // otherwise trigger the hard limit before the dot is decided.
                    return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

Speaker::Speaker(SpeakerOptions options) : options_(options) {}

std::vector<std::string> Speaker::push(std::string_view piece) {
    if (done_) return {};
    buffer_ += piece;
    if (started_) return drain_sentences(false);

    size_t words = count_words(buffer_);
    bool marked = buffer_.find_first_of("!,.?") != std::string::npos;
    // The last word counts even if it is still incomplete. "Sure, plants" has 2 words and a mark,
    // so it goes on to the opener check; "Plants use light" has 3 words and no mark, so it waits
    // unless fillers are kept.
    bool release = words >= (options_.keep_fillers ? 2 : 4) || (words >= 2 && marked);
    if (!release) return {};
    if (!options_.keep_fillers) {
        // Wait while more text could still change which opener goes; the
        // buffer is kept whole so a reply of openers alone is still spoken.
        StrippedReply stripped = strip_filler_opener_settled(buffer_);
        if (!stripped.settled || is_blank(stripped.text)) return {};
        buffer_ = std::move(stripped.text);
    }
    started_ = true;
    return drain_sentences(false);
}

std::vector<std::string> Speaker::finish() {
    if (done_) return {};
    if (!started_) {
        if (!options_.keep_fillers) {
            // No more text can come, so the opener is removed without asking whether the result is
            // settled.
            std::string stripped = strip_filler_opener(buffer_);
            if (!is_blank(stripped)) buffer_ = std::move(stripped);
        }
        started_ = true;
    }
    return drain_sentences(true);
}

std::vector<std::string> Speaker::drain_sentences(bool flush) {
    std::vector<std::string> out;
    for (;;) {
        // Read again on each pass, since the first chunk cut in this loop switches the limits for
        // the next one.
        size_t min_words = chunks_ == 0 ? options_.first_min_words : options_.min_words;
        size_t max_words = chunks_ == 0 ? options_.first_max_words : options_.max_words;
        std::optional<Cut> cut = find_cut(buffer_, min_words, max_words, flush);
        if (!cut) break;
        // The chunk is copied out before the buffer is replaced, because the views point into the
        // buffer.
        std::string chunk(common::trim_unicode_whitespace(std::string_view(buffer_).substr(0, cut->chunk_end)));
        buffer_ = std::string(trim_start(std::string_view(buffer_).substr(cut->rest_start)));
        if (chunk.empty()) continue;
        size_t words = count_words(chunk);
        // A chunk that would pass the cap is dropped whole, not shortened. With a cap of 20 and 15
        // words spoken, a chunk of 5 still goes out, while one of 6 ends the answer and later
        // pushes return nothing.
        if (options_.word_cap && words_spoken_ > 0 && words_spoken_ + words > *options_.word_cap) {
            done_ = true;
            break;
        }
        words_spoken_ += words;
        ++chunks_;
        out.push_back(std::move(chunk));
    }
    // Takes the text left without a cut point, such as a reply that ends without punctuation.
    if (flush && !done_ && !is_blank(buffer_)) {
        out.emplace_back(common::trim_unicode_whitespace(buffer_));
        buffer_.clear();
    }
    return out;
}

}  // namespace answer
