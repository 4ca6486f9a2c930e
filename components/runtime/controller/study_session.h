// runtime::controller::StudySession, what the program's commands ask of a
// running study session, and the library handles it gives them. The study
// runtime implements it; the commands' tests put stand-ins of their own in
// its place. Every call is made with the program's runtime lock held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/mutex.h"
#include "common/result.h"
#include "narration/lesson_source.h"
#include "runtime/controller/ui_event.h"

namespace llm {
class Client;
}
namespace runtime::narration {
class Narration;
}
namespace store {
class Store;
}

namespace runtime::controller {

// The session's library store while its lock is held; dropping this
// releases the lock.
class LibraryGuard {
public:
    LibraryGuard(std::unique_lock<std::mutex> lock, store::Store& store) : lock_(std::move(lock)), store_(&store) {}
    LibraryGuard(std::unique_lock<common::Mutex> lock, store::Store& store)
        : lock_(std::move(lock)), store_(&store) {}
    store::Store& store() { return *store_; }
    store::Store* operator->() { return store_; }

private:
    // The session's own lock, or the plain lock of a library its caller keeps.
    std::variant<std::unique_lock<std::mutex>, std::unique_lock<common::Mutex>> lock_;
    store::Store* store_;
};

inline constexpr const char* kLibraryLockFailed = "Library lock failed";

// The session's library store as its threads share it: one store behind its
// own mutex. A handle keeps the store open after the session has stopped, so
// a blocking task may finish with it; any thread may lock it.
class SharedLibrary {
public:
    virtual ~SharedLibrary() = default;
    // Fails with "Library lock failed" when a thread failed while holding it.
    virtual common::Result<LibraryGuard> lock() = 0;
};

class StudySession {
public:
    virtual ~StudySession() = default;
    virtual common::Status pause() = 0;
    virtual common::Status resume() = 0;
    // Resumes when paused, else pauses.
    virtual common::Status toggle_pause() = 0;
    virtual void set_volume(float volume) = 0;
    virtual common::Status set_speed(float speed) = 0;
    virtual common::Status set_voice(const std::string& voice_id) = 0;
    // The voice id the session speaks with now.
    virtual std::string voice() const = 0;
    virtual common::Status preview_voice() = 0;
    virtual common::Status say_text(const std::string& text) = 0;
    virtual common::Status refresh_tutor_token(const std::string& token) = 0;
    // The state's text as the `State` event shows it, such as "Paused(Narration)".
    virtual std::string playback_state() const = 0;

    // Opens a book for study, limited to the pages when a range is given,
    // else the whole book.
    virtual common::Status open_book_range(std::int64_t book_id, std::optional<narration::PageSpan> range) = 0;
    // Moves to a page of the open book and narrates from there to its end.
    virtual common::Status seek_book_page(std::int64_t page) = 0;
    // Answers the session's question for a study style (its index), or
    // restarts the open book in that style, at the page when one is given.
    virtual common::Status choose_mode_at(std::uint8_t style, std::optional<std::int64_t> page) = 0;
    virtual common::Status set_book_language(std::int64_t book_id, const std::string& language) = 0;
    virtual common::Status set_position_announce(std::int64_t book_id, std::int64_t page, std::int64_t sentence_index,
                                                 const std::optional<std::string>& announcement) = 0;
    virtual common::Status choose_chapter_exercise(bool accept) = 0;
    // Removes the book with its backups, audio, source copy and folders, and
    // closes it when it is open; true when it was the open book. Takes the
    // library lock itself.
    virtual common::Result<bool> delete_book(std::int64_t book_id) = 0;

    // The talk key from the window, and in quiz input (a held talk key
    // records a quiz answer instead of a question).
    virtual common::Status hold_down() = 0;
    virtual common::Status hold_up() = 0;
    virtual void set_quiz_input(bool enabled) = 0;
    virtual void quiz_hold_down() = 0;
    virtual void quiz_hold_up() = 0;
    virtual common::Status speak_quiz_question(const std::string& text, std::uint64_t speech_id) = 0;
    virtual void stop_quiz_speech() = 0;

    // Binds the talk key to a new code (the second code is always 0) and saves it.
    virtual common::Status rebind_hotkey(std::uint32_t key_code, std::uint32_t second_key_code) = 0;
    // While the learner chooses a new key the talk key stays disarmed.
    virtual void set_hotkey_capture(bool capturing) = 0;
    // Whether the global hold shortcut should be live now, and its key codes;
    // a second code of 0 means none is set.
    virtual bool platform_hotkey_armed() const = 0;
    virtual std::uint32_t talk_key() const = 0;
    virtual std::uint32_t second_talk_key() const = 0;
    // One press (true) or release of the global hold shortcut, fed into the
    // session's push-to-talk key state. Never blocks: the shortcut's event
    // thread calls it with the runtime lock held.
    virtual void inject_platform_hotkey(bool pressed) = 0;

    // One step of the session: the interface events queued since the last
    // step, the `State` event last.
    virtual common::Result<std::vector<UiEvent>> tick() = 0;

    // For commands that gather their own inputs. The library store is shared
    // with the session's threads behind its own mutex: the guard fails with
    // "Library lock failed" when a thread failed while holding it. The tutor
    // client handle may be kept by a blocking task after both locks are
    // released.
    virtual common::Result<LibraryGuard> lock_library() = 0;
    virtual std::shared_ptr<const llm::Client> tutor_client() const = 0;
    // The database file the session opened at start.
    virtual std::filesystem::path database_path() const = 0;
    // Handles a blocking task keeps after the runtime lock is released: the
    // shared library store (the one `lock_library` locks) and the narration
    // pipeline.
    virtual std::shared_ptr<SharedLibrary> shared_library() = 0;
    virtual std::shared_ptr<narration::Narration> narration() const = 0;
};

}  // namespace runtime::controller
