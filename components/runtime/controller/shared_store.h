// The library connection of a study session, shared with the threads that
// use it one store step at a time under its mutex.
#pragma once

#include <mutex>
#include <utility>

#include "runtime/controller/study_session.h"
#include "store/store.h"

namespace runtime::controller {

struct SharedStore : SharedLibrary {
    explicit SharedStore(store::Store opened) : store(std::move(opened)) {}
    // Never fails: nothing marks this mutex as left by a failed thread.
    common::Result<LibraryGuard> lock() override { return LibraryGuard(std::unique_lock(mutex), store); }
    std::mutex mutex;
    store::Store store;
};

}  // namespace runtime::controller
