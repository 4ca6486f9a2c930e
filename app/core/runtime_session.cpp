#include "runtime_session.h"

#include "runtime/controller/stored_preferences.h"
#include "store/store.h"

namespace {

// The runtime's library store as the commands lock it. Its mutex cannot be
// left poisoned, so locking never fails.
class RuntimeLibrary : public SharedLibrary {
public:
    explicit RuntimeLibrary(std::shared_ptr<runtime::controller::SharedStore> shared) : shared_(std::move(shared)) {}
    common::Result<LibraryGuard> lock() override {
        return LibraryGuard(std::unique_lock(shared_->mutex), shared_->store);
    }

private:
    std::shared_ptr<runtime::controller::SharedStore> shared_;
};

}  // namespace

RuntimeSession::RuntimeSession(std::unique_ptr<runtime::controller::StudyRuntime> runtime)
    : runtime_(std::move(runtime)), library_(std::make_shared<RuntimeLibrary>(runtime_->shared_library())) {}

RuntimeSession::~RuntimeSession() {
    if (runtime_) runtime_->shutdown();
}

common::Status RuntimeSession::pause() { return runtime_->pause(); }
common::Status RuntimeSession::resume() { return runtime_->resume(); }
common::Status RuntimeSession::hold_down() { return runtime_->hold_down(); }
common::Status RuntimeSession::hold_up() { return runtime_->hold_up(); }
void RuntimeSession::inject_platform_hotkey(bool pressed) { runtime_->inject_platform_hotkey(pressed); }

void RuntimeSession::set_volume(float volume) { runtime_->set_volume(volume); }
void RuntimeSession::stop_quiz_speech() { runtime_->stop_quiz_speech(); }
void RuntimeSession::quiz_hold_down() { runtime_->quiz_hold_down(); }
void RuntimeSession::quiz_hold_up() { runtime_->quiz_hold_up(); }

common::Status RuntimeSession::set_speed(float speed) { return runtime_->set_speed(speed); }
common::Status RuntimeSession::set_voice(const std::string& voice) { return runtime_->set_voice(voice); }
common::Status RuntimeSession::preview_voice() { return runtime_->preview_voice(); }
common::Status RuntimeSession::say_text(const std::string& text) { return runtime_->say_text(text); }
common::Status RuntimeSession::speak_quiz_question(const std::string& text, std::uint64_t speech_id) {
    return runtime_->speak_quiz_question(text, speech_id);
}
common::Status RuntimeSession::set_position_announce(std::int64_t book_id, std::int64_t page,
                                                     std::int64_t sentence_index,
                                                     const std::optional<std::string>& announce) {
    return runtime_->set_position_announce(book_id, page, sentence_index, announce);
}
common::Status RuntimeSession::set_book_language(std::int64_t book_id, const std::string& language) {
    return runtime_->set_book_language(book_id, language);
}
common::Status RuntimeSession::refresh_tutor_token(const std::string& token) {
    return runtime_->refresh_tutor_token(token);
}
common::Status RuntimeSession::choose_chapter_exercise(bool accept) { return runtime_->choose_chapter_exercise(accept); }
common::Result<LibraryGuard> RuntimeSession::lock_library() { return library_->lock(); }
std::shared_ptr<const llm::Client> RuntimeSession::tutor_client() { return runtime_->tutor_client(); }
std::shared_ptr<runtime::narration::Narration> RuntimeSession::narration() { return runtime_->narration(); }
common::Status RuntimeSession::open_book_range(std::int64_t book_id,
                                               std::optional<std::pair<std::int64_t, std::int64_t>> range) {
    std::optional<runtime::narration::PageSpan> pages;
    if (range) pages = runtime::narration::PageSpan{range->first, range->second};
    return runtime_->open_book_range(book_id, pages);
}
common::Status RuntimeSession::choose_mode_at(answer::prompts::Mode style, std::optional<std::int64_t> page) {
    return runtime_->choose_mode_at(static_cast<std::uint8_t>(style.index()), page);
}
void RuntimeSession::set_quiz_input(bool active) { runtime_->set_quiz_input(active); }
void RuntimeSession::set_hotkey_capture(bool capture) { runtime_->set_hotkey_capture(capture); }
common::Status RuntimeSession::rebind_hotkey(std::uint32_t first, std::uint32_t second) {
    return runtime_->rebind_hotkey(first, second);
}
std::filesystem::path RuntimeSession::database_path() const { return runtime_->library_database_path(); }
common::Result<bool> RuntimeSession::delete_book(std::int64_t book_id) { return runtime_->delete_book(book_id); }

common::Result<std::vector<runtime::controller::UiEvent>> RuntimeSession::tick() { return runtime_->tick(); }

bool RuntimeSession::platform_hotkey_armed() const { return runtime_->platform_hotkey_armed(); }

common::Status RuntimeSession::read_talk_key() {
    QD_TRY_ASSIGN(store::Store library, store::Store::open_connection(database_path()));
    QD_TRY_ASSIGN(std::optional<std::string> stored, library.setting("hotkey_vk"));
    if (stored)
        if (auto code = runtime::controller::parse_key_code(*stored)) talk_key_ = *code;
    return common::ok();
}

common::Status RuntimeSession::toggle_pause() { return runtime_->toggle_pause(); }
std::string RuntimeSession::playback_state() const { return runtime_->playback_state(); }
common::Status RuntimeSession::seek_book_page(std::int64_t page) { return runtime_->seek_book_page(page); }
std::string RuntimeSession::voice() const { return runtime_->voice(); }
