#include "app_state.h"

#include <exception>

common::Result<std::vector<runtime::controller::UiEvent>> StudySession::tick() {
    return common::fail("The session step is not available in this version yet");
}

common::Status StudySession::open_book_range(std::int64_t, std::optional<std::pair<std::int64_t, std::int64_t>>) {
    return common::fail("Opening a book is not available in this version yet");
}

common::Status StudySession::choose_mode_at(answer::prompts::Mode, std::optional<std::int64_t>) {
    return common::fail("Choosing a study style is not available in this version yet");
}

common::Status StudySession::rebind_hotkey(std::uint32_t, std::uint32_t) {
    return common::fail("Changing the talk key is not available in this version yet");
}

RuntimeSlot::Guard::Guard(RuntimeSlot& slot) : slot_(&slot), exceptions_at_lock_(std::uncaught_exceptions()) {
    slot.mutex_.lock();
}

RuntimeSlot::Guard::Guard(Guard&& other) noexcept : slot_(other.slot_), exceptions_at_lock_(other.exceptions_at_lock_) {
    other.slot_ = nullptr;
}

RuntimeSlot::Guard::~Guard() {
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
