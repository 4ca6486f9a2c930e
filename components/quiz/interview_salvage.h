// Recovering interview questions from a reply that is not one readable JSON
// array, most often a reply the completion budget cut short mid-array: every
// complete top-level object that reads as a question is kept.
#pragma once

#include <string_view>
#include <vector>

#include "quiz/records.h"

namespace runtime::quiz {

// Scans the whole reply, telling strings from structure; each object whose
// braces balance back to depth 0 is read on its own, in order, and those
// that do not read are skipped. Brackets and other text are ignored.
std::vector<InterviewQuestion> salvage_interview_questions(std::string_view reply);

}  // namespace runtime::quiz
