// The talk-key commands on a private X server: the global shortcut follows
// the session's key through capture and rebinding, the window's key events
// reach the same key state, and a key held by another client is only
// written to the error stream.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_state.h"
#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "fixtures/xvfb.h"
#include "hold_shortcut.h"
#include "input/x11/key_grab.h"
#include "key_session.h"
#include "shell/global_shortcut.h"
#include "temp_folder.h"
#include "test_app.h"

namespace talk_key_commands_test {

using commands::Json;
using input::macos::HotkeyEvent;
using namespace std::chrono_literals;

constexpr const char* kNull = R"({"ok":null})";
constexpr const char* kUnnamed =
    R"({"err":"On Mac, choose a single Space, letter, number, or F1–F20 key for the global hold shortcut."})";

// The real key state behind a session whose talk key follows the commands:
// disarmed while a key is captured, armed otherwise.
class TalkKeySession : public KeySession {
public:
    using KeySession::KeySession;

    std::vector<std::string> calls;
    std::uint32_t code = 120;
    bool capturing = false;

    void set_quiz_input(bool active) override { calls.push_back(active ? "quiz on" : "quiz off"); }
    void set_hotkey_capture(bool capture) override {
        capturing = capture;
        hotkey().set_armed(!capture);
    }
    common::Status rebind_hotkey(std::uint32_t first, std::uint32_t second) override {
        calls.push_back("rebind " + std::to_string(first) + " " + std::to_string(second));
        code = first;
        hotkey().rebind();
        return common::ok();
    }
    bool platform_hotkey_armed() const override { return !capturing; }
    std::uint32_t talk_key() const override { return code; }
};

class TalkKeyCommands : public ::testing::Test {
protected:
    TalkKeyCommands() {
        state_ = &app_.manage(std::make_unique<AppState>());
        app_.build_plugin(std::make_unique<shell::plugins::GlobalShortcut>(on_hold_shortcut));
        // Starts every test with the once-only report re-armed.
        (void)resync_hold_shortcut(&app_, 120, false);
    }
    ~TalkKeyCommands() override { (void)release_global_hold_shortcut(&app_); }

    TalkKeySession& start_session() {
        auto session = std::make_unique<TalkKeySession>(folder_.path() / "study.sqlite3");
        auto& held = *session;
        state_->runtime.lock().session() = std::move(session);
        return held;
    }

    std::string page_text(const std::string& name, Json args) {
        return test_support::page_text({&app_, state_, &models_}, name, std::move(args));
    }

    // Presses and releases the key on the X server and collects what reached
    // the session's key state.
    std::vector<HotkeyEvent> press(TalkKeySession& session, const std::string& key, std::size_t expected) {
        x_.xdotool({"keydown", key});
        x_.xdotool({"keyup", key});
        return collect(session, expected);
    }
    // Waits for the expected number of events, and a moment for any more.
    static std::vector<HotkeyEvent> collect(TalkKeySession& session, std::size_t expected) {
        std::vector<HotkeyEvent> out;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
            while (auto event = session.hotkey().try_recv()) out.push_back(*event);
            std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(150ms);
        while (auto event = session.hotkey().try_recv()) out.push_back(*event);
        return out;
    }

    test_support::Xvfb x_;
    TempFolder folder_;
    TestApp app_;
    AppState* state_ = nullptr;
    ModelsState models_;
};

const std::vector<HotkeyEvent> kOnePress{HotkeyEvent::Pressed, HotkeyEvent::Released};

TEST_F(TalkKeyCommands, ANewKeyIsRegisteredWhenTheCaptureEnds) {
    TalkKeySession& session = start_session();
    ASSERT_TRUE(set_global_hold_shortcut(&app_, session.code, true));
    ASSERT_EQ(press(session, "F9", 2), kOnePress);

    // While capturing, the key the learner presses reaches the window, not the shortcut.
    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", true}}), kNull);
    EXPECT_TRUE(press(session, "F9", 0).empty());
    EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", 32}, {"secondVk", 0}}), kNull);
    // Rebinding registers nothing by itself.
    session.hotkey().set_armed(true);
    EXPECT_TRUE(press(session, "space", 0).empty());
    session.hotkey().set_armed(false);

    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", false}}), kNull);
    EXPECT_EQ(press(session, "space", 2), kOnePress);
    EXPECT_TRUE(press(session, "F9", 0).empty());

    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", true}}), kNull);
    session.hotkey().set_armed(true);
    EXPECT_TRUE(press(session, "space", 0).empty());
    EXPECT_EQ(session.calls, (std::vector<std::string>{"rebind 32 0"}));
}

TEST_F(TalkKeyCommands, KeysTheShortcutCannotNameAreRefusedBeforeTheSession) {
    for (int code : {16, 132, 0, 111})
        EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", code}, {"secondVk", 0}}), kUnnamed) << code;
    EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", 131}, {"secondVk", 0}}), R"({"err":"Start the runtime first."})");

    TalkKeySession& session = start_session();
    for (int code : {16, 132})
        EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", code}, {"secondVk", 0}}), kUnnamed) << code;
    for (int code : {131, 48, 90})
        EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", code}, {"secondVk", 0}}), kNull) << code;
    EXPECT_EQ(session.calls, (std::vector<std::string>{"rebind 131 0", "rebind 48 0", "rebind 90 0"}));
}

TEST_F(TalkKeyCommands, WindowKeyEventsShareTheShortcutsKeyState) {
    ASSERT_TRUE(set_global_hold_shortcut(&app_, 120, true));
    EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", true}}), R"({"err":"Study runtime is not ready"})");
    for (bool on : {true, false}) {
        EXPECT_EQ(page_text("set_quiz_input", {{"active", on}}), R"({"err":"Start the runtime first."})");
        EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", on}}), R"({"err":"Start the runtime first."})");
    }

    // Without a session the shortcut was left registered.
    TalkKeySession& session = start_session();
    EXPECT_EQ(press(session, "F9", 2), kOnePress);
    // A release with no key held does nothing; two presses count as one.
    for (bool pressed : {false, true, true, false, false})
        EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", pressed}}), kNull);
    std::vector<HotkeyEvent> seen;
    while (auto event = session.hotkey().try_recv()) seen.push_back(*event);
    EXPECT_EQ(seen, kOnePress);

    // The shortcut feeds the same state: a press by one path and its release
    // by the other count once, and the second release is ignored.
    x_.xdotool({"keydown", "F9"});
    EXPECT_EQ(collect(session, 1), std::vector<HotkeyEvent>{HotkeyEvent::Pressed});
    EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", true}}), kNull);
    EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", false}}), kNull);
    x_.xdotool({"keyup", "F9"});
    EXPECT_EQ(collect(session, 1), std::vector<HotkeyEvent>{HotkeyEvent::Released});
}

TEST_F(TalkKeyCommands, AKeyHeldByAnotherClientIsOnlyWrittenToTheErrorStream) {
    TalkKeySession& session = start_session();
    auto other = input::x11::KeyGrab::open(nullptr);
    ASSERT_TRUE(other) << other.error().display();
    ASSERT_TRUE((*other)->register_shortcut("F9"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(page_text("set_quiz_input", {{"active", true}}), kNull);
    // The report is the tick's: once per run of failures.
    EXPECT_EQ(page_text("set_quiz_input", {{"active", false}}), kNull);
    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", false}}), kNull);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Mac global shortcut unavailable: Could not register the Mac global shortcut: F9 is already taken by another "
              "program\n");
    EXPECT_EQ(session.calls, (std::vector<std::string>{"quiz on", "quiz off"}));
    EXPECT_EQ(resync_hold_shortcut(&app_, 120, true), std::nullopt) << "the commands already reported this failure";

    // Once the key is free, a command takes it and a later failure is told again.
    ASSERT_TRUE((*other)->unregister_all());
    EXPECT_EQ(page_text("set_quiz_input", {{"active", true}}), kNull);
    EXPECT_EQ(press(session, "F9", 2), kOnePress);
    ASSERT_TRUE(release_global_hold_shortcut(&app_));
    ASSERT_TRUE((*other)->register_shortcut("F9"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", false}}), kNull);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Mac global shortcut unavailable: "), std::string::npos);

    // Releasing for a capture fails the command only when the release itself fails.
    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", true}}), kNull);
}

}  // namespace talk_key_commands_test
