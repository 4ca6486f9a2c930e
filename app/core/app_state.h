// The program-wide managed state: the study session slot and the model
// downloader's state. Both exist before the first command or window event.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/mutex.h"
#include "import_stops.h"
#include "runtime/controller/study_session.h"

// What the commands need of a running study session, and the library
// handles it gives them.
using runtime::controller::kLibraryLockFailed;
using runtime::controller::LibraryGuard;
using runtime::controller::SharedLibrary;
using runtime::controller::StudySession;

// The runtime lock: a mutex over the optional session with a poisoned mark,
// set when a command ends by an exception while holding it.
class RuntimeSlot {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();
        std::unique_ptr<StudySession>& session() { return slot_->session_; }
        StudySession* operator->() { return slot_->session_.get(); }
        explicit operator bool() const { return slot_->session_ != nullptr; }

    private:
        friend class RuntimeSlot;
        explicit Guard(RuntimeSlot& slot);
        RuntimeSlot* slot_;
        int exceptions_at_lock_;
    };

    // Waits for the lock. A poisoned mark is left for the caller to see.
    Guard lock();
    // Clears the poisoned mark; true when it was set.
    bool clear_poison(const Guard&);
    bool poisoned(const Guard&) const { return poisoned_; }

private:
    common::Mutex mutex_;
    bool poisoned_ = false;
    std::unique_ptr<StudySession> session_;
};

struct AppState {
    // Lock order: this lock first, then the library lock inside the session.
    RuntimeSlot runtime;  // empty until start_runtime
    ImportStops imports;  // the Cancel of each running import
};

// The last progress record of a model download.
struct ModelProgress {
    std::string id;
    std::string phase;
    std::uint64_t received = 0;
    std::uint64_t total = 0;
    std::uint64_t overall_received = 0;
    std::uint64_t overall_total = 0;
    std::uint64_t bytes_per_sec = 0;
};

struct ModelsState {
    common::Mutex progress_mutex;
    std::optional<ModelProgress> progress QD_GUARDED_BY(progress_mutex);
    common::Mutex error_mutex;
    std::optional<std::string> error QD_GUARDED_BY(error_mutex);
    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};
};
