/*
 * Prepares the page list and the earlier questions for an interview prompt, and filters the
 * questions that come back. The functions share no state, so each can be changed on its own.
 */
#include "quiz/interview_steps.h"

#include "common/unicode.h"
#include "quiz/excerpt_pages.h"

namespace runtime::quiz {

// The set iterates in ascending order, so the list comes out sorted.
std::vector<std::int64_t> excerpt_page_list(const std::set<std::int64_t>& pages) {
    return std::vector<std::int64_t>(pages.begin(), pages.end());
}

std::vector<std::string> page_numbers_as_text(std::span<const std::int64_t> pages) {
    std::vector<std::string> texts;
    texts.reserve(pages.size());
    for (std::int64_t page : pages) texts.push_back(std::to_string(page));
    return texts;
}

// With previous a, b, c and a limit of 2 the result is c, b; a limit of 0 gives an empty list.
std::vector<std::string> earlier_interview_questions(std::span<const std::string> previous, size_t limit) {
    std::vector<std::string> earlier;
    for (auto it = previous.rbegin(); it != previous.rend() && earlier.size() < limit; ++it)
        earlier.push_back(excerpt_window(*it, 0, kEarlierInterviewChars));
    return earlier;
}

std::vector<InterviewQuestion> filter_interview_questions(std::vector<InterviewQuestion> questions,
                                                          const std::set<std::int64_t>& excerpt_pages, bool any_page,
                                                          bool clear_pages) {
    std::vector<InterviewQuestion> kept;
    kept.reserve(questions.size());
    for (InterviewQuestion& question : questions) {
        if (common::trim_unicode_whitespace(question.question).empty()) continue;
        if (common::trim_unicode_whitespace(question.model_answer).empty()) continue;
        // Tests the page the reply named, so it must run before the page is cleared below; page 0
        // passes without being in the set.
        if (!any_page && question.page != 0 && !excerpt_pages.contains(question.page)) continue;
        if (clear_pages) question.page = 0;
        kept.push_back(std::move(question));
    }
    return kept;
}

}  // namespace runtime::quiz
