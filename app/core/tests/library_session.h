// A study session for the library command tests: a real library file
// opened the way the study session opens it (with recovery, allowed to start
// empty), its store behind a lock that a test can poison, an optional tutor
// client and narration pipeline, and a book that counts as open. The playback
// methods do nothing.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "app_state.h"
#include "session_stand_in.h"
#include "llm/client.h"
#include "narration/narration.h"
#include "store/store.h"

// The session's store behind its mutex, shared with blocking tasks.
class TestLibrary : public SharedLibrary {
public:
    std::optional<store::Store> store;
    std::atomic<bool> poisoned{false};
    common::Result<LibraryGuard> lock() override;

private:
    std::mutex mutex_;
};

class LibrarySession : public SessionStandIn {
public:
    // Fails the test (and leaves no store) when the library cannot be opened.
    LibrarySession(std::filesystem::path database, std::shared_ptr<llm::Client> tutor = nullptr);

private:
    std::shared_ptr<TestLibrary> library_ = std::make_shared<TestLibrary>();

public:
    store::Store& store() { return *library_->store; }
    std::atomic<bool>& poisoned = library_->poisoned;
    std::optional<std::int64_t> open_book;
    std::shared_ptr<runtime::narration::Narration> pipeline;

    std::filesystem::path database_path() const override { return database_; }
    common::Result<LibraryGuard> lock_library() override { return library_->lock(); }
    std::shared_ptr<SharedLibrary> shared_library() override { return library_; }
    std::shared_ptr<runtime::narration::Narration> narration() const override { return pipeline; }
    std::shared_ptr<const llm::Client> tutor_client() const override { return tutor_; }
    // As the study session deletes a book: the record, the open book, and the
    // source copy of a PDF or text book.
    common::Result<bool> delete_book(std::int64_t book_id) override;

    common::Status pause() override { return common::ok(); }
    common::Status resume() override { return common::ok(); }
    void set_volume(float) override {}
    common::Status set_speed(float) override { return common::ok(); }
    common::Status set_voice(const std::string&) override { return common::ok(); }
    common::Status preview_voice() override { return common::ok(); }
    common::Status say_text(const std::string&) override { return common::ok(); }
    common::Status speak_quiz_question(const std::string&, std::uint64_t) override { return common::ok(); }
    void stop_quiz_speech() override {}
    common::Status set_position_announce(std::int64_t, std::int64_t, std::int64_t,
                                         const std::optional<std::string>&) override {
        return common::ok();
    }
    common::Status set_book_language(std::int64_t, const std::string&) override { return common::ok(); }
    common::Status refresh_tutor_token(const std::string&) override { return common::ok(); }
    common::Status choose_chapter_exercise(bool) override { return common::ok(); }
    common::Status toggle_pause() override { return common::ok(); }
    std::string playback_state() const override { return "Idle"; }
    common::Status seek_book_page(std::int64_t) override { return common::ok(); }
    std::string voice() const override { return "af_heart"; }
    common::Status hold_down() override { return common::ok(); }
    common::Status hold_up() override { return common::ok(); }
    void quiz_hold_down() override {}
    void quiz_hold_up() override {}
    void inject_platform_hotkey(bool) override {}

private:
    std::filesystem::path database_;
    std::shared_ptr<llm::Client> tutor_;
};
