/*
 * Keeps the exchanges in a deque behind one mutex. Readers get a copy, so they may move strings
 * out of it while the worker appends.
 */
#include "runtime/controller/answer_history.h"

#include <utility>

namespace runtime::controller {

void AnswerHistory::append(std::string question, std::string answer) {
    common::MutexLock lock(mutex_);
    // With the limit of 6, the seventh exchange pushes out the first.
    exchanges_.push_back({std::move(question), std::move(answer)});
    while (exchanges_.size() > kAnswerHistoryLimit) exchanges_.pop_front();
}

std::vector<AnswerExchange> AnswerHistory::exchanges() const {
    common::MutexLock lock(mutex_);
    return {exchanges_.begin(), exchanges_.end()};
}

void AnswerHistory::clear() {
    common::MutexLock lock(mutex_);
    exchanges_.clear();
}

}  // namespace runtime::controller
