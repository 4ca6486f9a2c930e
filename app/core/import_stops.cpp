/*
 * Keeps a mutex-guarded map of shared stop flags, created by whichever of `take` and `stop` comes
 * first, so both reach the same flag.
 */
#include "import_stops.h"

#include <iterator>

#include "common/mutex.h"

std::shared_ptr<std::atomic<bool>> ImportStops::take(const std::string& id) {
    common::MutexLock lock(mutex_);
    auto& flag = flags_[id];
    if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
    return flag;
}

void ImportStops::give_back(const std::string& id) {
    common::MutexLock lock(mutex_);
    flags_.erase(id);
}

void ImportStops::stop(const std::string& id) {
    common::MutexLock lock(mutex_);
    // Under the lock, a use count of 1 means the map alone holds the flag. Sweeping comes before
    // the lookup below, since a flag just made there would count as unheld and go too.
    if (flags_.size() >= kKeptFlags) {
        for (auto it = flags_.begin(); it != flags_.end();)
            it = it->second.use_count() == 1 ? flags_.erase(it) : std::next(it);
    }
    auto& flag = flags_[id];
    if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
    flag->store(true);
}
