// A running study session as the commands see it: the `StudySession`
// interface over a `runtime::controller::StudyRuntime`. The session owns the
// runtime; dropping it shuts the runtime down.
#pragma once

#include <memory>

#include "app_state.h"
#include "runtime/controller/stored_preferences.h"
#include "runtime/controller/study_runtime.h"

class RuntimeSession : public StudySession {
public:
    explicit RuntimeSession(std::unique_ptr<runtime::controller::StudyRuntime> runtime);
    ~RuntimeSession() override;

    runtime::controller::StudyRuntime& runtime() { return *runtime_; }

    common::Status pause() override;
    common::Status resume() override;
    void set_volume(float volume) override;
    common::Status set_speed(float speed) override;
    common::Status set_voice(const std::string& voice) override;
    common::Status preview_voice() override;
    common::Status say_text(const std::string& text) override;
    common::Status speak_quiz_question(const std::string& text, std::uint64_t speech_id) override;
    void stop_quiz_speech() override;
    common::Status set_position_announce(std::int64_t book_id, std::int64_t page, std::int64_t sentence_index,
                                         const std::optional<std::string>& announce) override;
    common::Status set_book_language(std::int64_t book_id, const std::string& language) override;
    common::Status refresh_tutor_token(const std::string& token) override;
    common::Status choose_chapter_exercise(bool accept) override;
    common::Status hold_down() override;
    common::Status hold_up() override;
    void quiz_hold_down() override;
    void quiz_hold_up() override;
    void inject_platform_hotkey(bool pressed) override;
    common::Status open_book_range(std::int64_t book_id,
                                   std::optional<std::pair<std::int64_t, std::int64_t>> range) override;
    common::Status choose_mode_at(answer::prompts::Mode style, std::optional<std::int64_t> page) override;
    void set_quiz_input(bool active) override;
    void set_hotkey_capture(bool capture) override;
    common::Status rebind_hotkey(std::uint32_t first, std::uint32_t second) override;
    common::Result<LibraryGuard> lock_library() override;
    std::shared_ptr<const llm::Client> tutor_client() override;
    std::shared_ptr<SharedLibrary> shared_library() override { return library_; }
    std::shared_ptr<runtime::narration::Narration> narration() override;
    std::filesystem::path database_path() const override;
    common::Result<bool> delete_book(std::int64_t book_id) override;

    // Playback reads and the page seek.
    common::Status toggle_pause() override;
    std::string playback_state() const override;
    common::Status seek_book_page(std::int64_t page) override;
    std::string voice() const override;

    common::Result<std::vector<runtime::controller::UiEvent>> tick() override;
    bool platform_hotkey_armed() const override;
    // The runtime's own code, which a rebind changes.
    std::uint32_t talk_key() const override { return runtime_->talk_key_code(); }

    // Called once after opening: the first talk key as the runtime settled it
    // in the library's settings.
    common::Status read_talk_key();

private:
    std::unique_ptr<runtime::controller::StudyRuntime> runtime_;
    std::shared_ptr<SharedLibrary> library_;
    std::uint32_t talk_key_ = runtime::controller::kDefaultTalkKey;
};
