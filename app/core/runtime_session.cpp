/*
 * Passes the commands' calls on to the study runtime that the session owns. Part of the interface
 * is forwarded directly, part answers with the `not_yet` error, and a few calls without a result
 * do nothing. The library store is shared with the runtime, and commands reach it through
 * `RuntimeLibrary`, which locks the store's own mutex. The talk key is held here and is read from
 * the database by a separate call after construction.
 */
#include "runtime_session.h"

#include <fmt/format.h>

#include "runtime/controller/stored_preferences.h"
#include "store/store.h"

namespace {

// `what` opens the sentence and must fit "is": "The voice preview" gives "The voice preview is not
// available in this version yet".
common::Status not_yet(std::string_view what) {
    return common::fail(fmt::format("{} is not available in this version yet", what));
}

// The runtime's library store as the commands lock it. Its mutex cannot be
// left poisoned, so locking never fails.
class RuntimeLibrary : public SharedLibrary {
public:
    // Keeps its own share of the store, so a library handed out by `shared_library` can outlive
    // the session.
    explicit RuntimeLibrary(std::shared_ptr<runtime::controller::SharedStore> shared) : shared_(std::move(shared)) {}
    common::Result<LibraryGuard> lock() override {
        // Waits until the mutex is free, then hands the held lock to the guard together with the
        // store.
        return LibraryGuard(std::unique_lock(shared_->mutex), shared_->store);
    }

private:
    std::shared_ptr<runtime::controller::SharedStore> shared_;
};

}  // namespace

// The library is taken from the member `runtime_`, as the parameter is already empty after the
// move. This relies on `runtime_` being declared before `library_` in the class, and on a runtime
// that is not null.
RuntimeSession::RuntimeSession(std::unique_ptr<runtime::controller::StudyRuntime> runtime)
    : runtime_(std::move(runtime)), library_(std::make_shared<RuntimeLibrary>(runtime_->shared_library())) {}

RuntimeSession::~RuntimeSession() {
    // Runs before the members are destroyed, so the runtime is still whole while it shuts down.
    if (runtime_) runtime_->shutdown();
}

common::Status RuntimeSession::pause() { return runtime_->pause(); }
common::Status RuntimeSession::resume() { return runtime_->resume(); }
common::Status RuntimeSession::hold_down() { return runtime_->hold_down(); }
common::Status RuntimeSession::hold_up() { return runtime_->hold_up(); }
void RuntimeSession::inject_platform_hotkey(bool pressed) { runtime_->inject_platform_hotkey(pressed); }

// Calls without a way to answer: nothing happens until the runtime has them.
void RuntimeSession::set_volume(float) {}
void RuntimeSession::stop_quiz_speech() {}
void RuntimeSession::quiz_hold_down() { runtime_->quiz_hold_down(); }
void RuntimeSession::quiz_hold_up() {}

common::Status RuntimeSession::set_speed(float) { return not_yet("Changing the speech speed"); }
common::Status RuntimeSession::set_voice(const std::string&) { return not_yet("Changing the voice"); }
common::Status RuntimeSession::preview_voice() { return not_yet("The voice preview"); }
common::Status RuntimeSession::say_text(const std::string&) { return not_yet("Speaking a text"); }
common::Status RuntimeSession::speak_quiz_question(const std::string&, std::uint64_t) {
    return not_yet("Speaking a quiz question");
}
common::Status RuntimeSession::set_position_announce(std::int64_t, std::int64_t, std::int64_t,
                                                     const std::optional<std::string>&) {
    return not_yet("Moving the reading position");
}
common::Status RuntimeSession::set_book_language(std::int64_t, const std::string&) {
    return not_yet("Changing the narration language");
}
common::Status RuntimeSession::refresh_tutor_token(const std::string&) {
    return not_yet("Refreshing the tutor token");
}
common::Status RuntimeSession::choose_chapter_exercise(bool) { return not_yet("Choosing a chapter exercise"); }
// Uses the same object that `shared_library` hands out, so both ways wait on one mutex.
common::Result<LibraryGuard> RuntimeSession::lock_library() { return library_->lock(); }
std::shared_ptr<const llm::Client> RuntimeSession::tutor_client() { return runtime_->tutor_client(); }
std::shared_ptr<runtime::narration::Narration> RuntimeSession::narration() { return runtime_->narration(); }
std::filesystem::path RuntimeSession::database_path() const { return runtime_->library_database_path(); }
common::Result<bool> RuntimeSession::delete_book(std::int64_t) {
    // `not_yet` gives a Status, so its error is taken out and wrapped again for a Result that
    // would carry a bool.
    return std::unexpected(not_yet("Deleting a book").error());
}

common::Result<std::vector<runtime::controller::UiEvent>> RuntimeSession::tick() { return runtime_->tick(); }

bool RuntimeSession::platform_hotkey_armed() const { return runtime_->platform_hotkey_armed(); }

common::Status RuntimeSession::read_talk_key() {
    // Opens a connection of its own, which ends with this method, and does not take the shared
    // library's lock. A failure to open or read returns here and leaves the talk key as it was.
    QD_TRY_ASSIGN(store::Store library, store::Store::open_connection(database_path()));
    QD_TRY_ASSIGN(std::optional<std::string> stored, library.setting("hotkey_vk"));
    // A missing setting, or text that does not parse as a key code, is no error: the key keeps its
    // value, at first `kDefaultTalkKey`.
    if (stored)
        if (auto code = runtime::controller::parse_key_code(*stored)) talk_key_ = *code;
    return common::ok();
}
