// Coaching during a mock interview: the tutor answers the learner's own
// question about the interview question being asked, or, in assessment-only
// mode, the question is only repeated and the solution kept hidden. At most
// one model call on the caller's thread; nothing is stored.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "llm/client.h"
#include "quiz/records.h"

namespace runtime::quiz {

inline constexpr size_t kCoachingQueryChars = 2000;

// Refuses a blank query or one over 2,000 characters, in either mode. In
// assessment-only mode the answer is a fixed sentence holding the question,
// made without the model (so it works with no tutor reachable). Otherwise
// gives the tutor's reply trimmed, possibly empty.
common::Result<std::string> coach_interview_question(const llm::Client& client, const InterviewQuestion& question,
                                                     std::string_view query, std::string_view profile,
                                                     bool assessment_only);

}  // namespace runtime::quiz
