// A running study session as the commands see it: the `StudySession`
// interface over a `runtime::controller::StudyRuntime`. The session owns the
// runtime; dropping it shuts the runtime down. Calls whose runtime side is
// not built yet answer "{} is not available in this version yet".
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
    common::Result<LibraryGuard> lock_library() override;
    std::shared_ptr<const llm::Client> tutor_client() override;
    std::shared_ptr<SharedLibrary> shared_library() override { return library_; }
    std::shared_ptr<runtime::narration::Narration> narration() override;
    std::filesystem::path database_path() const override;
    common::Result<bool> delete_book(std::int64_t book_id) override;

    common::Result<std::vector<runtime::controller::UiEvent>> tick() override;
    bool platform_hotkey_armed() const override;
    std::uint32_t talk_key() const override { return talk_key_; }

    // Called once after opening: the first talk key as the runtime settled it
    // in the library's settings.
    common::Status read_talk_key();

private:
    std::unique_ptr<runtime::controller::StudyRuntime> runtime_;
    std::shared_ptr<SharedLibrary> library_;
    std::uint32_t talk_key_ = runtime::controller::kDefaultTalkKey;
};
