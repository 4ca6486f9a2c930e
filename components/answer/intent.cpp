/*
 * Matches text against fixed phrase lists in two separate ways. An utterance goes through
 * normalize_utterance(), is compared as a whole with the skip and repeat lists, and is then
 * searched by contains_phrase() against the remaining tables, where the first table with a hit
 * gives the intent. A reply is read in its raw form by match_opener(), which peels openers off the
 * front until none fits, and then gets a capital first letter. No state is kept between calls.
 */
#include "answer/intent.h"

#include <array>

#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace answer {
namespace {

// Compared with the whole normalised utterance, so "Move on." is a skip but "skip the boring part"
// is not. Entries must be in normalised form: lowercase, single spaces, no punctuation but the
// apostrophe.
constexpr std::string_view kSkipUtterances[] = {
    "skip", "next", "move on", "skip this", "next page", "skip this page", "go to the next section",
};

constexpr std::string_view kRepeatUtterances[] = {
    "repeat",
    "repeat that",
    "say it again",
    "say that again",
    "one more time",
    "can you repeat that",
    "could you repeat that",
    "can you say that again",
    "repeat the last sentence",
};

constexpr std::string_view kExamplePhrases[] = {"example", "for instance"};
// Stems work here because a phrase may end inside a word: "simpl" finds "simpler" and "simplify".
constexpr std::string_view kSimplerPhrases[] = {
    "simpl",          "easier",     "plain",      "like i'm five",   "like i am five", "dumb it down",
    "what do you mean", "don't understand", "dont understand", "do not understand", "don't get",
    "do not get",     "rephrase",   "put it another way",
};
constexpr std::string_view kDefinePhrases[] = {"what does", "define", "definition", "what is meant by",
                                               "meaning of"};
constexpr std::string_view kWhyMattersPhrases[] = {"why does this matter", "context", "background",
                                                    "how does this fit"};
constexpr std::string_view kExplainPhrases[] = {"explain", "didn't understand", "did not understand",
                                                "don't get", "confused", "what is", "how does", "why"};

struct PhraseTable {
    Intent intent;
    std::span<const std::string_view> phrases;
};
// The order decides between tables that both match. "Why does this matter" also holds Explain's
// "why", and "what is meant by" holds its "what is", so Explain has to come last.
constexpr PhraseTable kPhraseTables[] = {
    {Intent::Example, kExamplePhrases},     {Intent::Simpler, kSimplerPhrases},
    {Intent::Define, kDefinePhrases},       {Intent::WhyMatters, kWhyMattersPhrases},
    {Intent::Explain, kExplainPhrases},
};

// Entries must be lowercase ASCII, since match_opener() lowercases the reply but not the opener.
constexpr std::string_view kOpeners[] = {
    "sure",        "so",           "okay",          "ok",
    "well",        "alright",      "all right",     "of course",
    "certainly",   "absolutely",   "great question", "good question",
    "that's a great question", "that's a good question", "yes", "yeah",
    "oh yeah",     "oh",           "right",         "got it",
    "no problem",  "happy to help", "let me explain", "let me break it down",
    "basically",   "yep",          "yup",           "ah",
    "like",
};
static_assert(std::size(kOpeners) == 29);

// One-word openers that a plain space may follow: "So the cell" loses its "So", while "Right
// angles" keeps its first word. An entry has an effect only if it is also in kOpeners.
constexpr std::string_view kSoftOpeners[] = {"so", "oh", "well", "okay", "like", "alright", "basically"};

bool is_soft(std::string_view opener) {
    for (std::string_view soft : kSoftOpeners)
        if (soft == opener) return true;
    return false;
}

bool is_opener_separator(char32_t c) {
    return c == U'!' || c == U',' || c == U'-' || c == U'.' || c == U'\u2014';
}

// Partial is kept apart from No because text that merely ended too early may still become an
// opener when more arrives.
enum class Match { No, Partial, Full };

// Matches an ASCII opener against text[pos..] one code point at a time,
// lowercasing each; `end` is set past the matched characters. Partial means
// the text ran out while it still agreed with the opener.
Match match_opener(std::string_view text, size_t pos, std::string_view opener, size_t& end) {
    for (char expected : opener) {
        // With nothing left to read, any opener gives Partial at once; this is how an empty reply
        // ends up unsettled.
        if (pos >= text.size()) return Match::Partial;
        char32_t c = common::simple_lowercase(common::next_code_point(text, pos));
        if (c != static_cast<unsigned char>(expected)) return Match::No;
    }
    // Written on a full match only; `pos` is a local copy, so the caller's position does not move.
    end = pos;
    return Match::Full;
}

}  // namespace

std::string normalize_utterance(std::string_view utterance) {
    std::string lower = common::to_lower(utterance);
    std::string out;
    out.reserve(lower.size());
    // A gap is remembered and written only before the next kept character. Runs of punctuation
    // thus collapse and no space is left at either end: "Wait -- what's THAT?" gives "wait what's
    // that".
    bool pending_space = false;
    size_t pos = 0;
    while (pos < lower.size()) {
        size_t start = pos;
        char32_t c = common::next_code_point(lower, pos);
        if (c == U'\'' || common::is_alphanumeric(c)) {
            if (pending_space && !out.empty()) out += ' ';
            pending_space = false;
            out.append(lower, start, pos - start);
        } else {
            pending_space = true;
        }
    }
    return out;
}

bool contains_phrase(std::string_view padded, std::span<const std::string_view> phrases) {
    for (std::string_view phrase : phrases) {
        size_t at = padded.find(phrase);
        while (at != std::string_view::npos) {
            // A hit at offset 0 has no space before it and is refused, so callers must pad the
            // text or its first word can never match.
            if (at > 0 && padded[at - 1] == ' ') return true;
            // A refused hit does not end the search. In " explain it in plain words ", "plain" is
            // first found at 3, inside "explain", and then at 15, where it counts.
            at = padded.find(phrase, at + 1);
        }
    }
    return false;
}

// Whole-utterance matches are tried before phrase searches. "Can you explain it more simply?"
// gives Simpler, whose table is tried before Explain's; an empty utterance gives Other.
Intent intent(std::string_view utterance) {
    std::string normalized = normalize_utterance(utterance);
    for (std::string_view skip : kSkipUtterances)
        if (normalized == skip) return Intent::Skip;
    for (std::string_view repeat : kRepeatUtterances)
        if (normalized == repeat) return Intent::Repeat;
    std::string padded = " " + normalized + " ";
    for (const PhraseTable& table : kPhraseTables)
        if (contains_phrase(padded, table.phrases)) return table.intent;
    return Intent::Other;
}

// Example: "Okay, so the cell divides." loses "Okay, " in the first pass and "so " in the second;
// the third finds no opener, and the result is "The cell divides."
StrippedReply strip_filler_opener_settled(std::string_view reply) {
    std::string_view text = reply;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = pos;
        if (!common::is_unicode_whitespace(common::next_code_point(text, next))) break;
        pos = next;
    }
    // Once cleared it stays cleared, even if a shorter opener is then accepted: "oh " may still
    // grow into "oh yeah", though "oh" is stripped already.
    bool settled = true;
    // Each pass removes one opener and starts again from the top of the table. An accepted opener
    // moves `pos` forward, so the loop ends.
    for (;;) {
        bool accepted = false;
        for (std::string_view opener : kOpeners) {
            size_t end = pos;
            Match match = match_opener(text, pos, opener, end);
            if (match == Match::No) continue;
            if (match == Match::Partial || end == text.size()) {
                // The rest is this opener or the start of it: more text may
                // still make it one.
                settled = false;
                continue;
            }
            size_t after = end;
            // Read as a code point, not a byte, because the em dash takes several bytes in UTF-8.
            char32_t c = common::next_code_point(text, after);
            // Openers of several words are distinctive enough to go before a plain space; other
            // single words need punctuation, so "Yes, it is" is stripped and "Yes it is" is not.
            bool with_space = opener.find(' ') != std::string_view::npos || is_soft(opener);
            if (!(is_opener_separator(c) || (c == U' ' && with_space))) continue;
            pos = end;
            while (pos < text.size()) {
                size_t n = pos;
                char32_t s = common::next_code_point(text, n);
                if (s != U' ' && !is_opener_separator(s)) break;
                pos = n;
            }
            accepted = true;
            break;
        }
        if (!accepted) break;
    }

    StrippedReply out;
    // The length check covers a reply that was stripped completely, such as "So ", where no opener
    // was left half matched.
    out.settled = settled && pos < text.size();
    size_t first = pos;
    if (first < text.size()) {
        char32_t c = common::next_code_point(text, first);
        // Applies whether or not an opener was removed. `first` is already past the letter, so the
        // rest is appended unchanged.
        if (common::is_lowercase(c)) {
            out.text = common::full_uppercase(c);
            out.text.append(text.substr(first));
            return out;
        }
    }
    out.text = std::string(text.substr(pos));
    return out;
}

// Drops the settled flag, so it suits a finished reply, not one that is still growing.
std::string strip_filler_opener(std::string_view reply) { return strip_filler_opener_settled(reply).text; }

}  // namespace answer
