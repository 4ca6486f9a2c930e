// The program-wide managed state: the study session slot and the model
// downloader's state. Both exist before the first command or window event.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.h"

namespace store {
class Store;
}
namespace llm {
class Client;
}

// The session's shared library store, locked for as long as this lives. The
// session's own threads take the same lock; when one of them failed while
// holding it, the lock is poisoned and `store` is null.
struct LibraryLock {
    std::unique_lock<std::mutex> lock;
    store::Store* store = nullptr;
};

// What the commands need of a running study session. Every call is made with
// the runtime lock held.
class StudySession {
public:
    virtual ~StudySession() = default;
    virtual common::Status pause() = 0;
    virtual common::Status resume() = 0;
    virtual void set_volume(float volume) = 0;
    virtual common::Status set_speed(float speed) = 0;
    virtual common::Status set_voice(const std::string& voice) = 0;
    virtual common::Status preview_voice() = 0;
    virtual common::Status say_text(const std::string& text) = 0;
    virtual common::Status speak_quiz_question(const std::string& text, std::uint64_t speech_id) = 0;
    virtual void stop_quiz_speech() = 0;
    virtual common::Status set_position_announce(std::int64_t book_id, std::int64_t page, std::int64_t sentence_index,
                                                 const std::optional<std::string>& announce) = 0;
    virtual common::Status set_book_language(std::int64_t book_id, const std::string& language) = 0;
    virtual common::Status refresh_tutor_token(const std::string& token) = 0;
    virtual common::Status choose_chapter_exercise(bool accept) = 0;
    virtual common::Status hold_down() = 0;
    virtual common::Status hold_up() = 0;
    virtual void quiz_hold_down() = 0;
    virtual void quiz_hold_up() = 0;

    // The library. Lock order: the runtime lock, then `library()`.
    // The database file the session opened at start.
    virtual std::filesystem::path database_path() const = 0;
    virtual LibraryLock library() = 0;
    // Shared with the session's threads; blocking work may keep it past the lock.
    virtual std::shared_ptr<llm::Client> tutor_client() = 0;
    // Removes the book with its backups, audio, source copy and folders, and
    // closes it when it is open; true when it was the open book. Takes the
    // library lock itself.
    virtual common::Result<bool> delete_book(std::int64_t book_id) = 0;
};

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
    std::mutex mutex_;
    bool poisoned_ = false;
    std::unique_ptr<StudySession> session_;
};

struct AppState {
    // Lock order: this lock first, then the library lock inside the session.
    RuntimeSlot runtime;  // empty until start_runtime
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
