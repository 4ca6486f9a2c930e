/*
 * Most of these commands read their arguments by key, pass them with the shared app state to a
 * single `with_runtime_...` helper, and turn the returned status into a reply through
 * `null_or_error`. No session state is kept here. The voice list, the channel name and the page's
 * log line are answered without touching the runtime, so they work before a session has been
 * started.
 */
#include "commands/study/handlers.h"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "commands/common/reply_records.h"
#include "commands/common/runtime_access.h"
#include "common/unicode.h"

namespace commands {
namespace {

// Success carries no data, so it is sent as JSON null; a failure hands its error on whole, moved
// out of the status.
common::Result<JsonText> null_or_error(common::Status status) {
    if (!status) return std::unexpected(std::move(status).error());
    return Json(nullptr);
}

}  // namespace

common::Result<JsonText> handle_refresh_tutor_token(const Env& env, const Args& args) {
    std::string token = args.text("accessToken");
    // Refused before the runtime lock is taken; the client gets the token as sent.
    if (common::trim_unicode_whitespace(token).empty()) return common::fail("Please sign in again to connect the tutor.");
    return null_or_error(with_runtime_refresh_tutor_token(*env.app_state, token));
}
common::Result<JsonText> handle_pause(const Env& env, const Args&) { return null_or_error(with_runtime_pause(*env.app_state)); }
common::Result<JsonText> handle_resume(const Env& env, const Args&) {
    return null_or_error(with_runtime_resume(*env.app_state));
}
// `announce` is the one optional argument. Book, page and sentence go through as read, with no
// range check at this level.
common::Result<JsonText> handle_set_position(const Env& env, const Args& args) {
    return null_or_error(with_runtime_set_position_announce(*env.app_state, args.i64("bookId"), args.i64("page"),
                                                            args.i64("sentenceIndex"), args.optional_text("announce")));
}
common::Result<JsonText> handle_say_text(const Env& env, const Args& args) {
    return null_or_error(with_runtime_say_text(*env.app_state, args.text("text")));
}
common::Result<JsonText> handle_set_speed(const Env& env, const Args& args) {
    return null_or_error(with_runtime_set_speed(*env.app_state, args.f32("speed")));
}
common::Result<JsonText> handle_set_volume(const Env& env, const Args& args) {
    float volume = args.f32("volume");
    // NaN compares false with every bound, so a later range test could let it through; it is
    // refused here together with the infinities. Finite values such as -1 or 3 pass on unchanged.
    if (!std::isfinite(volume)) return common::fail("Invalid volume");
    return null_or_error(with_runtime_set_volume(*env.app_state, volume));
}
common::Result<JsonText> handle_set_voice(const Env& env, const Args& args) {
    return null_or_error(with_runtime_set_voice(*env.app_state, args.text("voice")));
}
common::Result<JsonText> handle_preview_voice(const Env& env, const Args&) {
    return null_or_error(with_runtime_preview_voice(*env.app_state));
}
common::Result<JsonText> handle_set_book_language(const Env& env, const Args& args) {
    return null_or_error(with_runtime_set_book_language(*env.app_state, args.i64("bookId"), args.text("language")));
}
common::Result<JsonText> handle_choose_chapter_exercise(const Env& env, const Args& args) {
    return null_or_error(with_runtime_choose_chapter_exercise(*env.app_state, args.boolean("accept")));
}
common::Result<JsonText> handle_hold_down(const Env& env, const Args&) {
    return null_or_error(with_runtime_hold_down(*env.app_state));
}
common::Result<JsonText> handle_hold_up(const Env& env, const Args&) {
    return null_or_error(with_runtime_hold_up(*env.app_state));
}
// A single command carries both states in `down`, unlike the pair `hold_down` and `hold_up`, which
// take no arguments.
common::Result<JsonText> handle_quiz_hold(const Env& env, const Args& args) {
    return null_or_error(with_runtime_quiz_hold(*env.app_state, args.boolean("down")));
}
// The id travels with the text to the runtime; `handle_stop_quiz_speech` takes none, so a stop
// does not say which speech it means.
common::Result<JsonText> handle_quiz_speech(const Env& env, const Args& args) {
    return null_or_error(with_runtime_speak_quiz_question(*env.app_state, args.text("text"), args.u64("speechId")));
}
common::Result<JsonText> handle_stop_quiz_speech(const Env& env, const Args&) {
    return null_or_error(with_runtime_stop_quiz_speech(*env.app_state));
}

common::Result<JsonText> handle_voices(const Env&, const Args&) {
    // `handle_set_voice` does not consult this table, so a change here alters only what is listed,
    // not what is accepted.
    static const VoiceOption kVoices[] = {
        {"af_heart", "Heart"},          {"am_puck", "Puck"},           {"bf_isabella", "Isabella"},
        {"bm_fable", "Fable"},          {"hf_alpha", "Alpha · Hindi"}, {"hm_omega", "Omega · Hindi"},
        {"ff_siwis", "Siwis · French"}, {"em_alex", "Alex · Spanish"}};
    return list_reply(kVoices);
}

common::Result<JsonText> handle_app_channel(const Env&, const Args&) { return Json("direct"); }

common::Result<JsonText> handle_debug_log(const Env&, const Args& args) {
    // The message is an argument of a fixed format, so percent signs in it are printed as they
    // stand. Output ends at the first zero byte, since `%s` reads a C string.
    std::fprintf(stderr, "[JS_LOG] %s\n", args.text("msg").c_str());
    return Json(nullptr);
}

}  // namespace commands
