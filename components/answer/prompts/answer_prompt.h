// The request for a short spoken answer to a learner's question: the tutor's
// manner, the word limit, the diagram rule and the source excerpts in the
// system text; the recent conversation, the narration heard, the highlighted
// sentence and the question with a follow-up instruction in the user text.
// Pure text functions, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "answer/intent.h"
#include "answer/prompts/prompt.h"

namespace answer::prompts {

struct ContextPage {
    std::string label;  // e.g. "{title} · page {n}"
    std::string text;
};

struct HeardLine {
    int64_t page = 0;
    std::string text;
};

struct Exchange {
    std::string question;
    std::string reply;
};

struct AnswerContext {
    // Offered in this order; the last one is the page being studied.
    std::vector<ContextPage> pages;
    std::string title;
    std::vector<HeardLine> heard;        // oldest first
    std::vector<Exchange> exchanges;     // oldest first
    std::optional<std::string> highlighted;
};

inline constexpr size_t kExcerptCap = 1800;
inline constexpr size_t kContextBudget = 6000;

// intent: what answer::intent gave the same question; max_words: the word
// limit chosen for this answer.
Prompt answer(const AnswerContext& context, std::string_view question, Intent intent, uint64_t max_words);

// The text cut to about min(limit, 1800) bytes (plus "[excerpt shortened]"
// markers) around the sentence that best matches the question's keywords.
std::string excerpt(std::string_view text, size_t limit, std::string_view question);

bool is_keyword(std::string_view word);

// The follow-up instruction the answer prompt ends with, or empty.
std::string_view follow_up_instruction(std::string_view question, Intent intent);

}  // namespace answer::prompts
