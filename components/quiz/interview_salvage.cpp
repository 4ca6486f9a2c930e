/*
 * Cuts the reply into brace-balanced objects in one pass and hands each to the single-question
 * reader.
 */
#include "quiz/interview_salvage.h"

#include <cstddef>

#include "studytext/json_scan.h"

namespace runtime::quiz {

std::vector<InterviewQuestion> salvage_interview_questions(std::string_view reply) {
    std::vector<InterviewQuestion> found;
    runtime::diagram::JsonStringTracker strings;
    std::size_t depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < reply.size(); ++i) {
        const char c = reply[i];
        // Braces inside strings must not move the depth: in {"a":"}"} only the last one closes the
        // object.
        if (!strings.outside_string(c)) continue;
        if (c == '{') {
            if (depth == 0) start = i;
            ++depth;
        } else if (c == '}' && depth > 0) {
            if (--depth > 0) continue;
            // Both braces belong to the slice, hence the + 1: start 4 and i 9 give 6 characters.
            auto question = read_interview_question(reply.substr(start, i + 1 - start));
            if (question) found.push_back(std::move(*question));
        }
    }
    return found;
}

}  // namespace runtime::quiz
