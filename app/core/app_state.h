// The program-wide managed state: the study session slot and the model
// downloader's state. Both exist before the first command or window event.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

// What the shell needs of a running study session.
class StudySession {
public:
    virtual ~StudySession() = default;
    virtual common::Status pause() = 0;
};

struct AppState {
    // Lock order: this mutex first, then the library lock inside the session.
    std::mutex runtime_mutex;
    std::unique_ptr<StudySession> runtime;  // empty until start_runtime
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
    std::mutex progress_mutex;
    std::optional<ModelProgress> progress;
    std::mutex error_mutex;
    std::optional<std::string> error;
    std::atomic<bool> running{false};
    std::atomic<bool> cancel{false};
};
