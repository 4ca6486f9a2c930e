// A std::mutex that clang's thread-safety analysis knows as a lock, and the
// scoped holders that take it. MutexLock can be handed to a condition
// variable (std::condition_variable_any) and unlocked for a while in a
// scope, as std::unique_lock can, or hand its lock on to an owner that
// keeps it past the scope.
#pragma once

#include <mutex>

#include "common/thread_annotations.h"

namespace common {

class QD_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() QD_ACQUIRE() { mutex_.lock(); }
    void unlock() QD_RELEASE() { mutex_.unlock(); }
    bool try_lock() QD_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

class QD_SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) QD_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() QD_RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // For std::condition_variable_any, which unlocks while it waits.
    void lock() QD_ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }
    void unlock() QD_RELEASE() {
        held_ = false;
        mutex_.unlock();
    }

    // The lock, still held, for an owner that outlives this scope (a turn
    // that an object keeps while it lives). The analysis follows it no
    // further: what the lock guards is not touched here after this.
    std::unique_lock<Mutex> hand_over() QD_RELEASE() QD_NO_THREAD_SAFETY_ANALYSIS {
        held_ = false;
        return std::unique_lock<Mutex>(mutex_, std::adopt_lock);
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

}  // namespace common
