// The latest question-and-answer exchanges of a study session, oldest
// first, for later answer prompts. The answer worker appends; the session
// reads.
//
// Thread-safety: every call takes the history's own mutex, held only to
// copy, append or trim.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "common/mutex.h"

namespace runtime::controller {

inline constexpr std::size_t kAnswerHistoryLimit = 6;

struct AnswerExchange {
    std::string question;
    std::string answer;
    bool operator==(const AnswerExchange&) const = default;
};

class AnswerHistory {
public:
    // Appends; past the limit the oldest exchange goes.
    void append(std::string question, std::string answer);
    std::vector<AnswerExchange> exchanges() const;
    // A book opened afresh starts without history.
    void clear();

private:
    mutable common::Mutex mutex_;
    std::deque<AnswerExchange> exchanges_ QD_GUARDED_BY(mutex_);
};

}  // namespace runtime::controller
