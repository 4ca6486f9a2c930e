/*
 * Most commands here pass a lambda to one helper, which takes the runtime lock, fails when the
 * slot holds no session, and otherwise runs the lambda while its guard is still alive. Session
 * calls made this way therefore run one at a time, and the session cannot be dropped in the middle
 * of one. A lambda either hands back the session's own status or, where that call yields none,
 * reports ok itself. Dropping the runtime takes the lock directly, because an empty slot is no
 * error there.
 */
#include "commands/common/runtime_access.h"

#include <algorithm>
#include <cstdio>

namespace commands {
namespace {

// Locks, answers "Start the runtime first." without a session, else runs `call`.
template <class Call>
common::Status with_session(AppState& state, Call call) {
    auto guard = lock_runtime(state);
    if (!guard) return common::fail(kStartRuntimeFirst);
    // The guard outlives this call, so a slow session method keeps other users of the runtime lock
    // waiting until it returns.
    return call(*guard.session());
}

}  // namespace

RuntimeSlot::Guard lock_runtime(AppState& state) {
    auto guard = state.runtime.lock();
    // Checked with the lock already held, so the recovery is settled before the caller touches the
    // session.
    if (state.runtime.clear_poison(guard)) std::fputs("Recovering the study runtime after a command panic\n", stderr);
    return guard;
}

void drop_runtime(AppState& state) {
    auto guard = lock_runtime(state);
    // The session is destroyed under the lock; later commands find the slot empty and get the
    // start-first failure.
    guard.session().reset();
}

common::Status with_runtime_set_volume(AppState& state, float volume) {
    return with_session(state, [&](StudySession& s) {
        // Clamps to 0..1, so 1.7 becomes 1 and -0.2 becomes 0. The argument order matters for NaN:
        // std::max returns its first argument when the comparison is false, giving 0; with the
        // arguments of both calls swapped, NaN would pass through.
        s.set_volume(std::min(1.0f, std::max(0.0f, volume)));
        return common::ok();
    });
}

common::Status with_runtime_speak_quiz_question(AppState& state, const std::string& text, std::uint64_t speech_id) {
    return with_session(state, [&](StudySession& s) { return s.speak_quiz_question(text, speech_id); });
}

common::Status with_runtime_set_position_announce(AppState& state, std::int64_t book_id, std::int64_t page,
                                                  std::int64_t sentence_index,
                                                  const std::optional<std::string>& announce) {
    return with_session(state,
                        [&](StudySession& s) { return s.set_position_announce(book_id, page, sentence_index, announce); });
}

common::Status with_runtime_preview_voice(AppState& state) {
    return with_session(state, [](StudySession& s) { return s.preview_voice(); });
}

common::Status with_runtime_stop_quiz_speech(AppState& state) {
    return with_session(state, [](StudySession& s) {
        s.stop_quiz_speech();
        return common::ok();
    });
}

common::Status with_runtime_set_book_language(AppState& state, std::int64_t book_id, const std::string& language) {
    return with_session(state, [&](StudySession& s) { return s.set_book_language(book_id, language); });
}

common::Status with_runtime_refresh_tutor_token(AppState& state, const std::string& token) {
    return with_session(state, [&](StudySession& s) { return s.refresh_tutor_token(token); });
}

common::Status with_runtime_choose_chapter_exercise(AppState& state, bool accept) {
    return with_session(state, [&](StudySession& s) { return s.choose_chapter_exercise(accept); });
}

common::Status with_runtime_pause(AppState& state) {
    return with_session(state, [](StudySession& s) { return s.pause(); });
}

common::Status with_runtime_resume(AppState& state) {
    return with_session(state, [](StudySession& s) { return s.resume(); });
}

common::Status with_runtime_say_text(AppState& state, const std::string& text) {
    return with_session(state, [&](StudySession& s) { return s.say_text(text); });
}

common::Status with_runtime_set_speed(AppState& state, float speed) {
    return with_session(state, [&](StudySession& s) { return s.set_speed(speed); });
}

common::Status with_runtime_set_voice(AppState& state, const std::string& voice) {
    return with_session(state, [&](StudySession& s) { return s.set_voice(voice); });
}

common::Status with_runtime_hold_down(AppState& state) {
    return with_session(state, [](StudySession& s) { return s.hold_down(); });
}

common::Status with_runtime_hold_up(AppState& state) {
    return with_session(state, [](StudySession& s) { return s.hold_up(); });
}

common::Status with_runtime_quiz_hold(AppState& state, bool down) {
    return with_session(state, [&](StudySession& s) {
        // Neither call's outcome is reported, so the only failure the caller can see is a missing
        // session.
        if (down) s.quiz_hold_down();
        else s.quiz_hold_up();
        return common::ok();
    });
}

}  // namespace commands
