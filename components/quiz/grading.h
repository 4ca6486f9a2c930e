// Grading one typed or spoken quiz answer against the question's source
// page, by the tutor model: a score from 0 to 100 with short feedback.
// One model call on the caller's thread; nothing is stored.
#pragma once

#include <string_view>

#include "common/result.h"
#include "llm/client.h"
#include "quiz/records.h"
#include "store/pages.h"

namespace runtime::quiz {

inline constexpr size_t kQuizAnswerChars = 4000;
inline constexpr size_t kSourcePageChars = 6000;

// `page` must be the page the question was drawn from. The answer must hold
// something besides white space and at most 4,000 characters. Fails with
// the client's error, or when the reply is not a feedback object with a
// score of at most 100 and non-blank feedback.
common::Result<InterviewFeedback> evaluate_quiz_answer(const llm::Client& client, std::string_view language,
                                                       std::string_view title, const store::PageRecord& page,
                                                       const QuizQuestion& question, std::string_view answer);

}  // namespace runtime::quiz
