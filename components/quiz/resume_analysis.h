// Reading a pasted resume or profile into a `ResumeAnalysis` (role,
// seniority, technologies, qualifications, summary) by the tutor model. One
// model call on the caller's thread; nothing is stored.
#pragma once

#include <string_view>

#include "common/result.h"
#include "llm/client.h"
#include "quiz/records.h"

namespace runtime::quiz {

inline constexpr size_t kResumeChars = 50000;
inline constexpr size_t kResumeCharsSent = 30000;

// Refuses a blank text or one over 50,000 characters; of a longer text than
// 30,000 characters only the first 30,000 are sent. The reply must hold one
// object read by the strict rules (lists only as arrays of strings); its
// values are returned as read.
common::Result<ResumeAnalysis> analyze_resume(const llm::Client& client, std::string_view text);

}  // namespace runtime::quiz
