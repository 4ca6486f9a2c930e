// The library connection of a study session, shared with the threads that
// use it one store step at a time under its mutex.
#pragma once

#include <utility>

#include "common/mutex.h"
#include "runtime/controller/study_session.h"
#include "store/store.h"

namespace runtime::controller {

struct SharedStore : SharedLibrary {
    explicit SharedStore(store::Store opened) : store(std::move(opened)) {}
    // Never fails: nothing marks this mutex as left by a failed thread.
    common::Result<LibraryGuard> lock() override {
        common::MutexLock held(mutex);
        store::Store* locked = &store;
        return LibraryGuard(held.hand_over(), *locked);
    }
    common::Mutex mutex;
    store::Store store QD_GUARDED_BY(mutex);
};

}  // namespace runtime::controller
