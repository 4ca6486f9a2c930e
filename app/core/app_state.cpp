#include "app_state.h"

#include <exception>

// The guard holds the lock past its constructor and hands it on when moved,
// which the thread-safety analysis cannot follow.
RuntimeSlot::Guard::Guard(RuntimeSlot& slot) QD_NO_THREAD_SAFETY_ANALYSIS
    : slot_(&slot), exceptions_at_lock_(std::uncaught_exceptions()) {
    slot.mutex_.lock();
}

RuntimeSlot::Guard::Guard(Guard&& other) noexcept : slot_(other.slot_), exceptions_at_lock_(other.exceptions_at_lock_) {
    other.slot_ = nullptr;
}

RuntimeSlot::Guard::~Guard() QD_NO_THREAD_SAFETY_ANALYSIS {
    if (!slot_) return;
    // Released while an exception unwinds through the holder: the session may
    // be half-changed, so the next locker is told.
    if (std::uncaught_exceptions() > exceptions_at_lock_) slot_->poisoned_ = true;
    slot_->mutex_.unlock();
}

RuntimeSlot::Guard RuntimeSlot::lock() { return Guard(*this); }

bool RuntimeSlot::clear_poison(const Guard&) {
    bool was = poisoned_;
    poisoned_ = false;
    return was;
}
