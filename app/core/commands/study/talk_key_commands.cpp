// The talk-key commands that keep the global hold shortcut in step with the
// session: quiz input, key capture, choosing a new key, and the key's presses
// while the window has the focus. Each holds the runtime lock only around
// its session calls; the shortcut is registered or released after the lock
// is released, and a failed re-sync shares the tick's once-only report.
#include <cstdint>

#include "commands/common/runtime_access.h"
#include "commands/study/talk_key_commands.h"
#include "hold_shortcut.h"
#include "input/hold_shortcut.h"

namespace commands {
namespace {

constexpr const char* kRuntimeNotReady = "Study runtime is not ready";

// The session's key as it stands now.
struct TalkKey {
    std::uint32_t code = 0;
    bool armed = false;
};

TalkKey read_talk_key(StudySession& session) { return {session.talk_key(), session.platform_hotkey_armed()}; }

// A failure is only written to the error stream (once per run of failures);
// the session change it follows stays.
void resync(shell::App* app, TalkKey key) { (void)resync_hold_shortcut(app, key.code, key.armed); }

common::Status with_runtime_set_quiz_input(shell::App* app, AppState& state, bool active) {
    TalkKey key;
    {
        auto runtime = lock_runtime(state);
        if (!runtime) return common::fail(kStartRuntimeFirst);
        runtime->set_quiz_input(active);
        key = read_talk_key(*runtime.session());
    }
    resync(app, key);
    return common::ok();
}

common::Status with_runtime_set_hotkey_capture(shell::App* app, AppState& state, bool capture) {
    {
        auto runtime = lock_runtime(state);
        if (!runtime) return common::fail(kStartRuntimeFirst);
        runtime->set_hotkey_capture(capture);
    }
    // Every shortcut goes, so the key the learner presses next reaches the window.
    if (capture) return release_global_hold_shortcut(app);
    // Read afresh: another command may have run since the lock was released.
    TalkKey key;
    {
        auto runtime = lock_runtime(state);
        if (!runtime) return common::fail(kStartRuntimeFirst);
        key = read_talk_key(*runtime.session());
    }
    resync(app, key);
    return common::ok();
}

// The shortcut is not registered here: the next capture end or tick does it.
common::Status with_runtime_rebind_hotkey(AppState& state, std::uint32_t first, std::uint32_t second) {
    QD_TRY(input::hold_key_name(first));
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kStartRuntimeFirst);
    return runtime->rebind_hotkey(first, second);
}

common::Status with_runtime_platform_hotkey_event(AppState& state, bool pressed) {
    auto runtime = lock_runtime(state);
    if (!runtime) return common::fail(kRuntimeNotReady);
    runtime->inject_platform_hotkey(pressed);
    return common::ok();
}

common::Result<JsonText> talk_key_null_or_error(common::Status status) {
    if (!status) return std::unexpected(std::move(status).error());
    return Json(nullptr);
}

}  // namespace

common::Result<JsonText> handle_set_quiz_input(const Env& env, const Args& args) {
    return talk_key_null_or_error(with_runtime_set_quiz_input(env.app, *env.app_state, args.boolean("active")));
}

common::Result<JsonText> handle_set_hotkey_capture(const Env& env, const Args& args) {
    return talk_key_null_or_error(with_runtime_set_hotkey_capture(env.app, *env.app_state, args.boolean("capture")));
}

common::Result<JsonText> handle_rebind_hotkey(const Env& env, const Args& args) {
    return talk_key_null_or_error(with_runtime_rebind_hotkey(*env.app_state, args.u32("firstVk"), args.u32("secondVk")));
}

common::Result<JsonText> handle_platform_hotkey_event(const Env& env, const Args& args) {
    return talk_key_null_or_error(with_runtime_platform_hotkey_event(*env.app_state, args.boolean("pressed")));
}

}  // namespace commands
