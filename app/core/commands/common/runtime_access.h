// The one way every command reaches the study session: the runtime lock of
// `AppState`, recovered when a failed command left it poisoned, and the
// commands whose whole body is one call of the session.
#pragma once

#include <optional>
#include <string>

#include "app_state.h"
#include "common/result.h"

namespace commands {

inline constexpr const char* kStartRuntimeFirst = "Start the runtime first.";

// Takes the runtime lock. A poisoned lock is recovered: the line
// "Recovering the study runtime after a command panic" goes to the error
// stream and the session is used as the failed command left it.
RuntimeSlot::Guard lock_runtime(AppState& state);

// Shuts the running session down and drops it (nothing when none runs), with
// the runtime lock held only for that.
void drop_runtime(AppState& state);

common::Status with_runtime_set_volume(AppState& state, float volume);
common::Status with_runtime_speak_quiz_question(AppState& state, const std::string& text, std::uint64_t speech_id);
common::Status with_runtime_set_position_announce(AppState& state, std::int64_t book_id, std::int64_t page,
                                                  std::int64_t sentence_index,
                                                  const std::optional<std::string>& announce);
common::Status with_runtime_preview_voice(AppState& state);
common::Status with_runtime_stop_quiz_speech(AppState& state);
common::Status with_runtime_set_book_language(AppState& state, std::int64_t book_id, const std::string& language);
common::Status with_runtime_refresh_tutor_token(AppState& state, const std::string& token);
common::Status with_runtime_choose_chapter_exercise(AppState& state, bool accept);
common::Status with_runtime_pause(AppState& state);
common::Status with_runtime_resume(AppState& state);
common::Status with_runtime_say_text(AppState& state, const std::string& text);
common::Status with_runtime_set_speed(AppState& state, float speed);
common::Status with_runtime_set_voice(AppState& state, const std::string& voice);
common::Status with_runtime_hold_down(AppState& state);
common::Status with_runtime_hold_up(AppState& state);
common::Status with_runtime_quiz_hold(AppState& state, bool down);

}  // namespace commands
