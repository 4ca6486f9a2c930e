/*
 * Implements the clock interface on the real monotonic clock and real thread sleeps, and hands out
 * a single shared instance.
 */
#include "narration/clock.h"

#include <thread>

namespace runtime::narration {

namespace {

class SteadyClock final : public Clock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::milliseconds step) override { std::this_thread::sleep_for(step); }
    void wait_for(std::condition_variable_any& ready, common::MutexLock& lock,
                  std::chrono::milliseconds slice) override {
        ready.wait_for(lock, slice);
    }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
    // Built on the first call; C++ guarantees this initialisation runs once, even when several
    // threads make that call together.
    static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
    return clock;
}

}  // namespace runtime::narration
