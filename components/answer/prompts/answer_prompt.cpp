/*
 * Builds the system and user texts sent for one student question. answer() fills the system text
 * with the rules and with page text cut by excerpt() to fit kContextBudget, then the user text
 * with recent exchanges, heard lines, the highlight and the question. excerpt() uses the
 * question's keywords to choose which part of a long page to keep, and follow_up_instruction() may
 * add a closing line on how to answer. Page sizes are counted in bytes, quoted replies and heard
 * lines in characters.
 */
#include "answer/prompts/answer_prompt.h"

#include <algorithm>

#include <fmt/format.h>

#include "answer/internal/prompts/texts.h"
#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace answer::prompts {
namespace {

constexpr size_t kExchangesKept = 3;
constexpr size_t kReplyQuoteLimit = 2400;  // characters
// Must not exceed half of kReplyQuoteLimit, or the head and tail that quoted_reply() keeps could
// overlap and repeat text.
constexpr size_t kReplyQuoteHalf = 1200;
constexpr size_t kHeardKept = 12;
constexpr size_t kHeardLineChars = 200;

// Words under four characters need no entry, as is_keyword() drops them by length. Entries must be
// lowercase, like the words they are compared with.
constexpr std::string_view kStopWords[] = {"what",  "does",  "mean",   "this",    "that",     "your",
                                           "from",  "about", "please", "explain", "organisms"};

constexpr std::string_view kShortenedMarker = "[excerpt shortened]";

// Byte offset of the n-th character (or the text's end).
size_t char_offset(std::string_view text, size_t n) {
    // Characters vary in byte length, so the offset is found by walking from the start; an `n`
    // past the end gives the text's size.
    size_t pos = 0;
    while (n > 0 && pos < text.size()) {
        common::next_code_point(text, pos);
        --n;
    }
    return pos;
}

std::string_view first_chars(std::string_view text, size_t n) { return text.substr(0, char_offset(text, n)); }

// Splits at anything not alphanumeric, the apostrophe included, unlike normalize_utterance():
// "What's photosynthesis?" yields only "photosynthesis", since "what" is a stop word and "s" is
// too short. Repeated words stay in the list and so weigh more in excerpt().
std::vector<std::string> keywords(std::string_view question) {
    std::string lower = common::to_lower(question);
    std::vector<std::string> out;
    std::string word;
    size_t pos = 0;
    auto flush = [&] {
        if (is_keyword(word)) out.push_back(word);
        word.clear();
    };
    while (pos < lower.size()) {
        size_t start = pos;
        char32_t c = common::next_code_point(lower, pos);
        if (common::is_alphanumeric(c))
            word.append(lower, start, pos - start);
        else
            flush();
    }
    // Stores a word that runs up to the end of the question; an empty word is refused by
    // is_keyword().
    flush();
    return out;
}

bool is_char_boundary(std::string_view text, size_t pos) {
    // UTF-8 continuation bytes have the form 10xxxxxx. The text's end counts as a boundary, which
    // stops a caller that steps forward.
    return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

// Follow-up rules, tried in order. Each phrase must begin at a word start of
// the normalised question ("explain" does not hold "plain"); a phrase ending
// in a space must also end the word ("kidney" is not "kid").
constexpr std::string_view kChildPhrases[] = {"kidd", "child", "kid ", "kids ", "five year old", "5 year old",
                                              "like i'm 5", "like im 5", "baby"};
constexpr std::string_view kSimplerPhrases[] = {"simpl", "plain", "easier", "dumb", "layman", "beginner"};
constexpr std::string_view kAnalogyPhrases[] = {"analogy", "metaphor", "compare", "comparison"};
constexpr std::string_view kTechnicalPhrases[] = {"technic",        "detail",   "deep dive", "mechanism",
                                                  "under the hood", "in depth"};
constexpr std::string_view kExamplePhrases[] = {"example", "for instance"};

constexpr std::string_view kChildInstruction =
    "Explain in a fun, kiddish way: use very simple words, a playful tone, and a fun child-friendly example "
    "(like toys, games, puppies, or candy). Do not repeat previous examples or recite the book.";
constexpr std::string_view kSimplerInstruction =
    "Explain it in a genuinely different way, using simple plain English and an easy everyday comparison. "
    "Do not recite the book.";
constexpr std::string_view kAnalogyInstruction =
    "Explain using a clear, relatable analogy that directly mirrors the concept without repeating previous "
    "examples.";
constexpr std::string_view kTechnicalInstruction =
    "Explain the deeper technical mechanisms and terminology clearly without merely repeating earlier "
    "sentences or reciting the book.";
constexpr std::string_view kExplainInstruction = "Explain it clearly, step by step.";
constexpr std::string_view kExampleInstruction =
    "Answer with a fresh, concrete real-world example. Do not repeat previous examples or recite the book.";
constexpr std::string_view kSimplerIntentInstruction =
    "Explain it in a genuinely different way, using the analogy or level the student requested; otherwise "
    "use a simple concrete comparison without reciting the book.";
constexpr std::string_view kDefineInstruction =
    "Give the definition the student requested, quoting the provided source when they explicitly ask for its "
    "exact wording; otherwise explain it clearly in your own words.";
constexpr std::string_view kWhyMattersInstruction = "Explain why this matters and how it fits the bigger picture.";

// A reply of 3000 characters keeps its first and last 1200 and loses the 600 between; the marker
// comes on top of the limit.
std::string quoted_reply(std::string_view reply) {
    size_t chars = common::count_chars(reply);
    if (chars <= kReplyQuoteLimit) return std::string(reply);
    size_t head_end = char_offset(reply, kReplyQuoteHalf);
    size_t tail_start = char_offset(reply, chars - kReplyQuoteHalf);
    std::string out(reply.substr(0, head_end));
    out += " [middle omitted] ";
    out += reply.substr(tail_start);
    return out;
}

}  // namespace

bool is_keyword(std::string_view word) {
    // Counts characters, not bytes, so a short word with accented letters is not kept for its byte
    // length.
    if (common::count_chars(word) < 4) return false;
    for (std::string_view stop : kStopWords)
        if (word == stop) return false;
    return true;
}

// Returns short text whole; otherwise a window around the sentence that shares most keywords with
// the question, or else the text's beginning. The cap covers the quoted text, and the markers are
// added on top.
std::string excerpt(std::string_view text, size_t limit, std::string_view question) {
    size_t cap = std::min(limit, kExcerptCap);
    if (text.size() <= cap) return std::string(text);

    std::vector<std::string> words = keywords(question);
    size_t best_score = 0;
    size_t best_offset = 0;
    if (!words.empty()) {
        size_t start = 0;
        while (start < text.size()) {
            // The end mark belongs to its sentence, so each step moves forward. A byte search is
            // enough, as these ASCII values never occur inside a longer UTF-8 character.
            size_t end = text.find_first_of(".!?\n", start);
            end = end == std::string_view::npos ? text.size() : end + 1;
            std::string sentence = common::to_lower(text.substr(start, end - start));
            size_t score = 0;
            for (const std::string& word : words)
                if (sentence.find(word) != std::string::npos) ++score;
            // The strict comparison keeps the earliest sentence on a tie and ignores those without
            // a keyword.
            if (score > best_score) {
                best_score = score;
                best_offset = start;
            }
            start = end;
        }
    }

    // A sentence starting in the first half of the cap is left to the cut from the beginning
    // below. The test also keeps the subtraction of cap / 4 from wrapping around.
    if (best_score > 0 && best_offset > cap / 2) {
        // A quarter of the window is lead-in. With a cap of 1000 and the best sentence at 5000,
        // the window runs from 4750 to 5750, each end moved to a character boundary where needed.
        size_t start = best_offset - cap / 4;
        while (!is_char_boundary(text, start)) ++start;
        size_t end = common::floor_char_boundary(text, std::min(start + cap, text.size()));
        std::string out;
        out += kShortenedMarker;
        out += ' ';
        out += text.substr(start, end - start);
        // The closing marker is left out when the window reaches the text's end.
        if (end < text.size()) {
            out += ' ';
            out += kShortenedMarker;
        }
        return out;
    }

    size_t boundary = common::floor_char_boundary(text, cap);
    size_t cut = boundary;
    size_t last_space = std::string_view::npos;
    for (size_t pos = 0; pos < boundary;) {
        size_t start = pos;
        if (common::is_unicode_whitespace(common::next_code_point(text, pos)) && start < boundary) last_space = start;
    }
    // Cuts at a space unless that would lose half the cap or more: with a cap of 1000, a last
    // space at 990 is used, one at 300 is not. The npos test is needed because npos is larger than
    // any cap.
    if (last_space != std::string_view::npos && last_space > cap / 2) cut = last_space;
    std::string out(text.substr(0, cut));
    out += ' ';
    out += kShortenedMarker;
    return out;
}

// The question's wording is tried before the intent, in a different order from intent(): "Give me
// a simpler example" is sorted as Example there but gets the simpler instruction here.
std::string_view follow_up_instruction(std::string_view question, Intent intent) {
    std::string padded = " " + normalize_utterance(question) + " ";
    if (contains_phrase(padded, kChildPhrases)) return kChildInstruction;
    if (contains_phrase(padded, kSimplerPhrases)) return kSimplerInstruction;
    if (contains_phrase(padded, kAnalogyPhrases)) return kAnalogyInstruction;
    if (contains_phrase(padded, kTechnicalPhrases)) return kTechnicalInstruction;
    switch (intent) {
        case Intent::Explain:
            return kExplainInstruction;
        case Intent::Example:
            return kExampleInstruction;
        case Intent::Simpler:
            return kSimplerIntentInstruction;
        case Intent::Define:
            return kDefineInstruction;
        case Intent::WhyMatters:
            return kWhyMattersInstruction;
        case Intent::Skip:
        case Intent::Repeat:
        case Intent::Other:
            break;
    }
    // Reached for Skip, Repeat and Other only, since the other intents have returned by now.
    if (contains_phrase(padded, kExamplePhrases)) return kExampleInstruction;
    // Empty tells answer() to add no instruction line.
    return {};
}

Prompt answer(const AnswerContext& context, std::string_view question, Intent intent, uint64_t max_words) {
    std::string block;
    if (!context.pages.empty()) {
        // The last page must be the current one. Its block is built first so that its size is
        // known before the others share what is left, yet it is appended last, after them.
        const ContextPage& current = context.pages.back();
        std::string current_block = "[" + current.label + " - current]\n" +
                                    excerpt(current.text, kExcerptCap, question) + "\n\n";
        // Sizes are unsigned, so a current block larger than the budget must give 0 here instead
        // of wrapping to a huge number.
        size_t remaining = kContextBudget > current_block.size() ? kContextBudget - current_block.size() : 0;
        for (size_t i = 0; i + 1 < context.pages.size(); ++i) {
            const ContextPage& page = context.pages[i];
            size_t free = remaining > block.size() ? remaining - block.size() : 0;
            // Guarantees that the limit computed below is over 32 and cannot wrap. With 200 bytes
            // free and a label of 10, the excerpt may take 158. Pages are served from the front,
            // and the first that does not fit ends the loop.
            if (free <= page.label.size() + 64) break;
            block += "[" + page.label + "]\n";
            block += excerpt(page.text, free - page.label.size() - 32, question);
            block += "\n\n";
        }
        block += current_block;
    }

    Prompt prompt;
    std::string& system = prompt.system;
    system += kAnswerOpen;
    system += context.title;
    system += kAnswerFirst;
    system += fmt::format("{}", max_words);
    system += kAnswerSecond;
    system += kDiagramRule;
    system += "\n\n";
    system += block;
    system += '\n';
    system += kSubjectRules;
    system += '\n';
    system += kAnswerFollowUps;
    system += '\n';

    std::string& user = prompt.user;
    if (!context.exchanges.empty()) {
        user += kConversationHead;
        // Keeps the newest entries in their order: of five exchanges, those at 2, 3 and 4. The
        // size test prevents an unsigned wrap when there are fewer than three.
        size_t first = context.exchanges.size() > kExchangesKept ? context.exchanges.size() - kExchangesKept : 0;
        for (size_t i = first; i < context.exchanges.size(); ++i) {
            const Exchange& exchange = context.exchanges[i];
            user += fmt::format("Student asked: \"{}\"\nYou replied: \"{}\"\n", exchange.question,
                                quoted_reply(exchange.reply));
        }
        user += kConversationTail;
    }
    if (!context.heard.empty()) {
        user += kHeardHead;
        // Same rule as for the exchanges: of 20 heard lines, the last 12 start at index 8.
        size_t first = context.heard.size() > kHeardKept ? context.heard.size() - kHeardKept : 0;
        for (size_t i = first; i < context.heard.size(); ++i) {
            const HeardLine& line = context.heard[i];
            user += fmt::format("Page {}: {}\n", line.page, first_chars(line.text, kHeardLineChars));
        }
        user += '\n';
    }
    // An absent highlight and an empty one are treated alike, so no empty pair of quotes is
    // written.
    if (context.highlighted && !context.highlighted->empty()) {
        user += kHighlightOpen;
        user += *context.highlighted;
        user += kHighlightClose;
    }
    // The question follows all the background, and the instruction, if there is one, gets the last
    // line to itself.
    user += "Student: ";
    user += question;
    std::string_view instruction = follow_up_instruction(question, intent);
    if (!instruction.empty()) {
        user += '\n';
        user += instruction;
    }
    return prompt;
}

}  // namespace answer::prompts
