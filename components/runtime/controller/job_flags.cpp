/*
 * Keeps a mutex-guarded map from turn to cancel flag, so one thread can set a flag that a running
 * job polls. Cancelling only sets the flag; an entry stays until it is removed, replaced or
 * cleared.
 */
#include "runtime/controller/job_flags.h"

#include <utility>

namespace runtime::controller {

void JobFlags::put(std::uint64_t turn, CancelFlag flag) {
    common::MutexLock lock(mutex_);
    flags_[turn] = std::move(flag);
}

void JobFlags::cancel(std::uint64_t turn) {
    common::MutexLock lock(mutex_);
    // A turn without an entry is ignored, so cancelling after removal does no harm.
    if (auto found = flags_.find(turn); found != flags_.end()) found->second->store(true);
}

void JobFlags::cancel_all() {
    common::MutexLock lock(mutex_);
    for (auto& [turn, flag] : flags_) flag->store(true);
}

void JobFlags::remove(std::uint64_t turn) {
    common::MutexLock lock(mutex_);
    flags_.erase(turn);
}

void JobFlags::clear() {
    common::MutexLock lock(mutex_);
    flags_.clear();
}

std::optional<CancelFlag> JobFlags::find(std::uint64_t turn) const {
    common::MutexLock lock(mutex_);
    if (auto found = flags_.find(turn); found != flags_.end()) return found->second;
    return std::nullopt;
}

std::size_t JobFlags::size() const {
    common::MutexLock lock(mutex_);
    return flags_.size();
}

}  // namespace runtime::controller
