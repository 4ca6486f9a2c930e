// The stop flags of the imports the page runs, by the id the page gave each
// import. The page's Cancel may arrive before the import it names has
// started (the two commands run on different threads): the flag is then
// set already when the import takes it.
//
// Thread-safe.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "common/mutex.h"

class ImportStops {
public:
    // The flag of import `id`, which the import holds until it ends and
    // then gives back.
    std::shared_ptr<std::atomic<bool>> take(const std::string& id);
    void give_back(const std::string& id);
    // Sets the flag of import `id`, running or yet to start.
    void stop(const std::string& id);

private:
    // Flags nobody holds (of imports stopped before they began that never
    // did, or stopped after they ended) go once there are this many.
    static constexpr std::size_t kKeptFlags = 32;

    common::Mutex mutex_;
    std::map<std::string, std::shared_ptr<std::atomic<bool>>> flags_ QD_GUARDED_BY(mutex_);
};
