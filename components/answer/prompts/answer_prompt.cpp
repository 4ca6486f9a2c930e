#include "answer/prompts/answer_prompt.h"

#include <algorithm>

#include <fmt/format.h>

#include "answer/prompts/texts.h"
#include "common/char_class.h"
#include "common/text_case.h"
#include "common/unicode.h"

namespace answer::prompts {
namespace {

constexpr size_t EXCHANGES_KEPT = 3;
constexpr size_t REPLY_QUOTE_LIMIT = 2400;  // characters
constexpr size_t REPLY_QUOTE_HALF = 1200;
constexpr size_t HEARD_KEPT = 12;
constexpr size_t HEARD_LINE_CHARS = 200;

constexpr std::string_view STOP_WORDS[] = {"what",  "does",  "mean",   "this",    "that",     "your",
                                           "from",  "about", "please", "explain", "organisms"};

constexpr std::string_view MARKER = "[excerpt shortened]";

// Byte offset of the n-th character (or the text's end).
size_t char_offset(std::string_view text, size_t n) {
    size_t pos = 0;
    while (n > 0 && pos < text.size()) {
        common::next_code_point(text, pos);
        --n;
    }
    return pos;
}

std::string_view first_chars(std::string_view text, size_t n) { return text.substr(0, char_offset(text, n)); }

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
    flush();
    return out;
}

bool is_char_boundary(std::string_view text, size_t pos) {
    return pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

// Follow-up rules, tried in order. Each phrase must begin at a word start of
// the normalised question ("explain" does not hold "plain"); a phrase ending
// in a space must also end the word ("kidney" is not "kid").
constexpr std::string_view CHILD_PHRASES[] = {"kidd", "child", "kid ", "kids ", "five year old", "5 year old",
                                              "like i'm 5", "like im 5", "baby"};
constexpr std::string_view SIMPLER_PHRASES[] = {"simpl", "plain", "easier", "dumb", "layman", "beginner"};
constexpr std::string_view ANALOGY_PHRASES[] = {"analogy", "metaphor", "compare", "comparison"};
constexpr std::string_view TECHNICAL_PHRASES[] = {"technic",        "detail",   "deep dive", "mechanism",
                                                  "under the hood", "in depth"};
constexpr std::string_view EXAMPLE_PHRASES[] = {"example", "for instance"};

constexpr std::string_view CHILD_INSTRUCTION =
    "Explain in a fun, kiddish way: use very simple words, a playful tone, and a fun child-friendly example "
    "(like toys, games, puppies, or candy). Do not repeat previous examples or recite the book.";
constexpr std::string_view SIMPLER_INSTRUCTION =
    "Explain it in a genuinely different way, using simple plain English and an easy everyday comparison. "
    "Do not recite the book.";
constexpr std::string_view ANALOGY_INSTRUCTION =
    "Explain using a clear, relatable analogy that directly mirrors the concept without repeating previous "
    "examples.";
constexpr std::string_view TECHNICAL_INSTRUCTION =
    "Explain the deeper technical mechanisms and terminology clearly without merely repeating earlier "
    "sentences or reciting the book.";
constexpr std::string_view EXPLAIN_INSTRUCTION = "Explain it clearly, step by step.";
constexpr std::string_view EXAMPLE_INSTRUCTION =
    "Answer with a fresh, concrete real-world example. Do not repeat previous examples or recite the book.";
constexpr std::string_view SIMPLER_INTENT_INSTRUCTION =
    "Explain it in a genuinely different way, using the analogy or level the student requested; otherwise "
    "use a simple concrete comparison without reciting the book.";
constexpr std::string_view DEFINE_INSTRUCTION =
    "Give the definition the student requested, quoting the provided source when they explicitly ask for its "
    "exact wording; otherwise explain it clearly in your own words.";
constexpr std::string_view WHY_MATTERS_INSTRUCTION = "Explain why this matters and how it fits the bigger picture.";

std::string quoted_reply(std::string_view reply) {
    size_t chars = common::count_chars(reply);
    if (chars <= REPLY_QUOTE_LIMIT) return std::string(reply);
    size_t head_end = char_offset(reply, REPLY_QUOTE_HALF);
    size_t tail_start = char_offset(reply, chars - REPLY_QUOTE_HALF);
    std::string out(reply.substr(0, head_end));
    out += " [middle omitted] ";
    out += reply.substr(tail_start);
    return out;
}

}  // namespace

bool is_keyword(std::string_view word) {
    if (common::count_chars(word) < 4) return false;
    for (std::string_view stop : STOP_WORDS)
        if (word == stop) return false;
    return true;
}

std::string excerpt(std::string_view text, size_t limit, std::string_view question) {
    size_t cap = std::min(limit, EXCERPT_CAP);
    if (text.size() <= cap) return std::string(text);

    std::vector<std::string> words = keywords(question);
    size_t best_score = 0;
    size_t best_offset = 0;
    if (!words.empty()) {
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find_first_of(".!?\n", start);
            end = end == std::string_view::npos ? text.size() : end + 1;
            std::string sentence = common::to_lower(text.substr(start, end - start));
            size_t score = 0;
            for (const std::string& word : words)
                if (sentence.find(word) != std::string::npos) ++score;
            if (score > best_score) {
                best_score = score;
                best_offset = start;
            }
            start = end;
        }
    }

    if (best_score > 0 && best_offset > cap / 2) {
        size_t start = best_offset - cap / 4;
        while (!is_char_boundary(text, start)) ++start;
        size_t end = common::floor_char_boundary(text, std::min(start + cap, text.size()));
        std::string out;
        out += MARKER;
        out += ' ';
        out += text.substr(start, end - start);
        if (end < text.size()) {
            out += ' ';
            out += MARKER;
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
    if (last_space != std::string_view::npos && last_space > cap / 2) cut = last_space;
    std::string out(text.substr(0, cut));
    out += ' ';
    out += MARKER;
    return out;
}

std::string_view follow_up_instruction(std::string_view question, Intent intent) {
    std::string padded = " " + normalize_utterance(question) + " ";
    if (contains_phrase(padded, CHILD_PHRASES)) return CHILD_INSTRUCTION;
    if (contains_phrase(padded, SIMPLER_PHRASES)) return SIMPLER_INSTRUCTION;
    if (contains_phrase(padded, ANALOGY_PHRASES)) return ANALOGY_INSTRUCTION;
    if (contains_phrase(padded, TECHNICAL_PHRASES)) return TECHNICAL_INSTRUCTION;
    switch (intent) {
        case Intent::Explain:
            return EXPLAIN_INSTRUCTION;
        case Intent::Example:
            return EXAMPLE_INSTRUCTION;
        case Intent::Simpler:
            return SIMPLER_INTENT_INSTRUCTION;
        case Intent::Define:
            return DEFINE_INSTRUCTION;
        case Intent::WhyMatters:
            return WHY_MATTERS_INSTRUCTION;
        case Intent::Skip:
        case Intent::Repeat:
        case Intent::Other:
            break;
    }
    if (contains_phrase(padded, EXAMPLE_PHRASES)) return EXAMPLE_INSTRUCTION;
    return {};
}

Prompt answer(const AnswerContext& context, std::string_view question, Intent intent, uint64_t max_words) {
    std::string block;
    if (!context.pages.empty()) {
        const ContextPage& current = context.pages.back();
        std::string current_block = "[" + current.label + " - current]\n" +
                                    excerpt(current.text, EXCERPT_CAP, question) + "\n\n";
        size_t remaining = CONTEXT_BUDGET > current_block.size() ? CONTEXT_BUDGET - current_block.size() : 0;
        for (size_t i = 0; i + 1 < context.pages.size(); ++i) {
            const ContextPage& page = context.pages[i];
            size_t free = remaining > block.size() ? remaining - block.size() : 0;
            if (free <= page.label.size() + 64) break;
            block += "[" + page.label + "]\n";
            block += excerpt(page.text, free - page.label.size() - 32, question);
            block += "\n\n";
        }
        block += current_block;
    }

    Prompt prompt;
    std::string& system = prompt.system;
    system += ANSWER_OPEN;
    system += context.title;
    system += ANSWER_FIRST;
    system += fmt::format("{}", max_words);
    system += ANSWER_SECOND;
    system += DIAGRAM_RULE;
    system += "\n\n";
    system += block;
    system += '\n';
    system += SUBJECT_RULES;
    system += '\n';
    system += ANSWER_FOLLOW_UPS;
    system += '\n';

    std::string& user = prompt.user;
    if (!context.exchanges.empty()) {
        user += CONVERSATION_HEAD;
        size_t first = context.exchanges.size() > EXCHANGES_KEPT ? context.exchanges.size() - EXCHANGES_KEPT : 0;
        for (size_t i = first; i < context.exchanges.size(); ++i) {
            const Exchange& exchange = context.exchanges[i];
            user += fmt::format("Student asked: \"{}\"\nYou replied: \"{}\"\n", exchange.question,
                                quoted_reply(exchange.reply));
        }
        user += CONVERSATION_TAIL;
    }
    if (!context.heard.empty()) {
        user += HEARD_HEAD;
        size_t first = context.heard.size() > HEARD_KEPT ? context.heard.size() - HEARD_KEPT : 0;
        for (size_t i = first; i < context.heard.size(); ++i) {
            const HeardLine& line = context.heard[i];
            user += fmt::format("Page {}: {}\n", line.page, first_chars(line.text, HEARD_LINE_CHARS));
        }
        user += '\n';
    }
    if (context.highlighted && !context.highlighted->empty()) {
        user += HIGHLIGHT_OPEN;
        user += *context.highlighted;
        user += HIGHLIGHT_CLOSE;
    }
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
