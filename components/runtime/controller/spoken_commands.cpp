/*
 * Sorts an utterance by independent checks against the word and phrase lists below. The navigation
 * check first reduces the text to plain words joined by single spaces and removes courtesy
 * openings, then accepts it if one of five rules fits. The yes and no checks require every word to
 * be in a vocabulary and at least one clear signal, so a longer sentence that merely contains
 * "yes" or "no" is not taken as a reply. No state is kept between calls.
 */
#include "runtime/controller/spoken_commands.h"

#include <string>
#include <vector>

#include "common/text_case.h"
#include "runtime/controller/phrase_text.h"

namespace runtime::controller {
namespace {

// Courtesy openings, tried in this order, each removed as often as it
// starts the text; "please " comes twice so "can you please" loses both.
constexpr std::string_view kCourtesyOpenings[] = {
    "please ", "can you ", "could you ", "hey ", "okay ", "ok ", "please ",
};

// A motion word alone is not enough; word_rule() also wants something to move to.
constexpr std::string_view kMotionWords[] = {
    "skip", "jump",    "go",       "move",      "turn",     "flip",     "forward", "ahead",
    "back", "backward", "backwards", "next",    "previous", "last",     "preceding", "take",
    "open", "show",
};
constexpr std::string_view kPageWords[] = {"page", "pages"};
constexpr std::string_view kChapterWords[] = {"chapter"};
constexpr std::string_view kPartWords[] = {"topic", "section", "lesson"};
// Topic, section and lesson are common in ordinary questions, so they count only together with one
// of these.
constexpr std::string_view kPartCompanions[] = {"next", "skip"};

constexpr std::string_view kPassagePhrases[] = {
    "where it says",      "where it said",      "where it talks about",   "where it mentions",
    "where it explains",  "the sentence about", "the sentence that says", "the sentence with",
    "the line about",     "the line that says", "the part that says",
};

constexpr std::string_view kReadFromOpenings[] = {
    "read from ", "start from ", "start reading from ", "play from ", "begin from ", "continue from ",
    "carry on from ",
};
// After a read-from opening these name a place in the book, not a passage.
constexpr std::string_view kBookPlaces[] = {
    "page", "top", "beginning", "start", "here", "there", "this", "that",
};

constexpr std::string_view kEarlierTalkPhrases[] = {
    "contents", "where we talked about", "where we were talking about", "where we discussed",
    "where you explained",
};

// Matched at the start of the text only. An entry that ends in a space needs a further word after
// it, while "take me back" can be the whole command.
constexpr std::string_view kNavOpenings[] = {
    "skip to ",      "jump to ",       "go to ",        "go back to ",    "take me to ",
    "take me back",  "turn to ",       "flip to ",      "back to where",  "go back where",
    "jump back to ", "skip ahead to ", "jump ahead to ", "skip forward to ",
};

constexpr std::string_view kYesVocabulary[] = {
    "yes",  "yeah",     "yep",   "yup",    "sure",   "okay",  "ok",     "alright", "right", "fine",   "sounds",
    "good", "great",    "please", "go",    "ahead",  "continue", "keep", "going",   "move",  "on",     "the",
    "lesson", "narrating", "carry", "let's", "lets", "do",    "it",     "that",    "that's", "thats", "you",
    "can",  "i",        "would", "love",   "to",     "uh",    "um",     "oh",
};
// Adding or removing a word means changing this count as well.
static_assert(std::size(kYesVocabulary) == 41);
// The vocabulary also holds filler such as "can", "you", "do" and "it", which could form a
// question, so one of these words has to be present.
constexpr std::string_view kClearYes[] = {
    "ok",   "yes",  "yep",   "yup",   "yeah",    "sure",    "okay",
    "good", "fine", "ahead", "going", "great",   "alright", "continue",
};
constexpr size_t kMaxYesWords = 12;

constexpr std::string_view kNoVocabulary[] = {
    "no", "uh", "um", "nah", "you", "not", "now", "nope", "thank", "thanks", "please",
};
constexpr std::string_view kClearNo[] = {"nope", "nah", "no"};
constexpr size_t kMaxNoWords = 7;

constexpr std::string_view kNoteWords[] = {"note", "notes"};
constexpr std::string_view kNotePhrases[] = {
    "write this down", "write that down", "save this", "save that", "remember this", "remember that",
};

bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
    for (std::string_view prefix : prefixes)
        if (text.starts_with(prefix)) return true;
    return false;
}

void strip_repeated(std::string_view& text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
}

template <class Words>
bool any_word_in(const Words& words, std::span<const std::string_view> list) {
    for (const auto& word : words)
        if (is_one_of(word, list)) return true;
    return false;
}

template <class Words>
bool all_words_in(const Words& words, std::span<const std::string_view> list) {
    for (const auto& word : words)
        if (!is_one_of(word, list)) return false;
    return true;
}

// Lower-cased, every character that is not a letter, digit or apostrophe a
// separator, the words joined by single spaces.
std::string command_words(std::string_view text) {
    const std::string normalised = normalize_command_text(common::full_lower(text));
    std::string out;
    for (std::string_view piece : split_at(normalised, ' ')) {
        // Neighbouring separators leave empty pieces. Dropping them keeps the single spaces that
        // the phrases of several words rely on.
        if (piece.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out.append(piece);
    }
    return out;
}

// "next section" passes because "next" is both the motion word and the companion, whereas "open
// the lesson" has no companion and fails. A page or chapter needs only the motion word.
bool word_rule(std::string_view text) {
    const std::vector<std::string_view> words = split_at(text, ' ');
    if (!any_word_in(words, kMotionWords)) return false;
    return any_word_in(words, kPageWords) || any_word_in(words, kChapterWords) ||
           (any_word_in(words, kPartWords) && any_word_in(words, kPartCompanions));
}

bool read_from_rule(std::string_view text) {
    for (std::string_view opening : kReadFromOpenings) {
        if (!text.starts_with(opening)) continue;
        std::string_view rest = text.substr(opening.size());
        // "read from the part about enzymes" leaves "part about enzymes", which names no book
        // place and so is a passage. "start from the beginning" leaves "beginning" and is refused
        // by this rule.
        strip_repeated(rest, "the ");
        // Compared as prefixes, so "page 12" is recognised by its first word.
        if (!starts_with_any(rest, kBookPlaces)) return true;
    }
    return false;
}

}  // namespace

bool is_nav_command(std::string_view text) {
    const std::string words = command_words(text);
    // A view into words, so removing an opening only moves its start; words has to outlive it.
    std::string_view t = words;
    for (std::string_view opening : kCourtesyOpenings) strip_repeated(t, opening);

    return word_rule(t) || contains_any_phrase(t, kPassagePhrases) || read_from_rule(t) ||
           contains_any_phrase(t, kEarlierTalkPhrases) || starts_with_any(t, kNavOpenings);
}

// "go ahead" passes through "ahead". "can you do it" consists of vocabulary words but has no clear
// yes, so it is left as a question. A reply of exactly 12 words is still accepted.
bool is_affirmation_reply(std::string_view text) {
    const std::vector<std::string> words = reply_words(common::full_lower(text));
    if (words.empty() || words.size() > kMaxYesWords) return false;
    return all_words_in(words, kYesVocabulary) && any_word_in(words, kClearYes);
}

bool is_decline_reply(std::string_view text) {
    const std::vector<std::string> words = reply_words(common::full_lower(text));
    if (words.empty() || words.size() > kMaxNoWords) return false;
    // One word outside the list, as in "no, explain it again", makes the utterance something other
    // than a refusal.
    if (!all_words_in(words, kNoVocabulary)) return false;
    constexpr std::string_view kNot[] = {"not"};
    constexpr std::string_view kNow[] = {"now"};
    // "not" and "now" refuse only together. "thank you" passes the vocabulary test but has neither
    // them nor a clear no, so it is not a refusal.
    return any_word_in(words, kClearNo) || (any_word_in(words, kNot) && any_word_in(words, kNow));
}

bool is_save_note_request(std::string_view text) {
    const std::string lower = common::full_lower(text);
    // The single words are looked up among the word runs, while the phrases are searched in the
    // lower-cased text with its punctuation still in place.
    return any_word_in(word_runs(lower), kNoteWords) || contains_any_phrase(lower, kNotePhrases);
}

}  // namespace runtime::controller
