// The time source of the narration pipeline: the monotonic clock for its
// stall timer, and the waits of its claim and pause loops. Tests give the
// pipeline a clock they move by hand, so that a 75-second stall takes no
// time at all.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>

#include "common/mutex.h"

namespace runtime::narration {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;

    virtual time_point now() = 0;
    virtual void sleep_for(std::chrono::milliseconds step) = 0;
    // Waits on `ready` with `lock` held until it is notified or `slice` has
    // passed; may also return early without either.
    virtual void wait_for(std::condition_variable_any& ready, common::MutexLock& lock,
                          std::chrono::milliseconds slice) = 0;
};

// std::chrono::steady_clock with real sleeps; shared, thread-safe.
std::shared_ptr<Clock> steady_clock();

}  // namespace runtime::narration
