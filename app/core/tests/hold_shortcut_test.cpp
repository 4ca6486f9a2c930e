// The talk key as a global shortcut on a private X server: presses reach the
// running session's key state through the plugin and the slot, and a key
// that another client holds is reported once per run of failures.
#include "hold_shortcut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app_state.h"
#include "fixtures/xvfb.h"
#include "input/x11/key_grab.h"
#include "key_session.h"
#include "shell/global_shortcut.h"
#include "temp_folder.h"
#include "test_app.h"

namespace hold_shortcut_test {

using namespace std::chrono_literals;
using input::macos::HotkeyEvent;

constexpr std::uint32_t kF9 = 120;
constexpr const char* kUnnamed = "On Mac, choose a single Space, letter, number, or F1–F20 key for the global hold shortcut.";

class HoldShortcut : public ::testing::Test {
protected:
    HoldShortcut() {
        state_ = &app_.manage(std::make_unique<AppState>());
        shortcuts_ = &app_.build_plugin(std::make_unique<shell::plugins::GlobalShortcut>(on_hold_shortcut));
    }

    KeySession& start_session() {
        auto session = std::make_unique<KeySession>(folder_.path() / "study.sqlite3");
        KeySession& held = *session;
        state_->runtime.lock().session() = std::move(session);
        return held;
    }

    // The key state's queue once the X server has delivered what xdotool sent.
    static std::vector<HotkeyEvent> drain(KeySession& session, std::size_t expected) {
        std::vector<HotkeyEvent> out;
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (auto event = session.hotkey().try_recv()) out.push_back(*event);
            if (out.size() >= expected) break;
            std::this_thread::sleep_for(10ms);
        }
        // Anything more would come within a moment.
        std::this_thread::sleep_for(150ms);
        while (auto event = session.hotkey().try_recv()) out.push_back(*event);
        return out;
    }

    test_support::Xvfb x_;
    TempFolder folder_;
    TestApp app_;
    AppState* state_ = nullptr;
    shell::plugins::GlobalShortcut* shortcuts_ = nullptr;
};

TEST_F(HoldShortcut, KeyDownAndUpReachTheSessionOnceEach) {
    ASSERT_TRUE(set_global_hold_shortcut(&app_, kF9, true));
    ASSERT_TRUE(set_global_hold_shortcut(&app_, kF9, true));  // unchanged: kept as it is

    // With no session the presses go nowhere.
    x_.xdotool({"keydown", "F9"});
    x_.xdotool({"keyup", "F9"});
    std::this_thread::sleep_for(200ms);

    KeySession& session = start_session();
    x_.xdotool({"keydown", "F9"});
    x_.xdotool({"keyup", "F9"});
    EXPECT_EQ(drain(session, 2), (std::vector<HotkeyEvent>{HotkeyEvent::Pressed, HotkeyEvent::Released}));

    // A slot left poisoned by a failed command drops the event untouched.
    {
        auto runtime = state_->runtime.lock();
        try {
            auto inner = std::move(runtime);
            throw std::runtime_error("a command failed");
        } catch (const std::runtime_error&) {
        }
    }
    x_.xdotool({"keydown", "F9"});
    x_.xdotool({"keyup", "F9"});
    EXPECT_TRUE(drain(session, 0).empty());
    {
        auto runtime = state_->runtime.lock();
        EXPECT_TRUE(state_->runtime.clear_poison(runtime)) << "the handler must leave the mark for the next command";
    }

    // Released, the key is no longer ours.
    ASSERT_TRUE(release_global_hold_shortcut(&app_));
    x_.xdotool({"keydown", "F9"});
    x_.xdotool({"keyup", "F9"});
    EXPECT_TRUE(drain(session, 0).empty());
}

TEST_F(HoldShortcut, AKeyTakenByAnotherClientIsReportedOnceUntilAResyncSucceeds) {
    ASSERT_EQ(resync_hold_shortcut(&app_, kF9, false), std::nullopt);  // a success clears the flag

    // Another X client: a connection of its own that grabs F9 first.
    auto other = input::x11::KeyGrab::open(nullptr);
    ASSERT_TRUE(other) << other.error().display();
    ASSERT_TRUE((*other)->register_shortcut("F9"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(resync_hold_shortcut(&app_, kF9, true), std::string(kShortcutUnavailableNotice));
    EXPECT_EQ(resync_hold_shortcut(&app_, kF9, true), std::nullopt);
    EXPECT_EQ(resync_hold_shortcut(&app_, kF9, true), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Mac global shortcut unavailable: Could not register the Mac global shortcut: F9 is already taken by another "
              "program\n");

    // Once the other client lets go, the next re-sync takes the key and clears the flag.
    ASSERT_TRUE((*other)->unregister_all());
    EXPECT_EQ(resync_hold_shortcut(&app_, kF9, true), std::nullopt);
    KeySession& session = start_session();
    x_.xdotool({"keydown", "F9"});
    x_.xdotool({"keyup", "F9"});
    EXPECT_EQ(drain(session, 2).size(), 2u);

    // A later failure is told again.
    ASSERT_TRUE(release_global_hold_shortcut(&app_));
    ASSERT_TRUE((*other)->register_shortcut("F9"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(resync_hold_shortcut(&app_, kF9, true), std::string(kShortcutUnavailableNotice));
    EXPECT_EQ(resync_hold_shortcut(&app_, kF9, true), std::nullopt);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Mac global shortcut unavailable: "), std::string::npos);
}

TEST(HoldShortcutWithoutADisplay, RegisteringFailsAndReleasingSucceeds) {
    unsetenv("DISPLAY");
    TestApp app;
    app.manage(std::make_unique<AppState>());
    app.build_plugin(std::make_unique<shell::plugins::GlobalShortcut>(on_hold_shortcut));
    // No shell at all (as in the command tests) behaves the same.
    for (shell::App* shell : {static_cast<shell::App*>(&app), static_cast<shell::App*>(nullptr)}) {
        auto registered = set_global_hold_shortcut(shell, kF9, true);
        ASSERT_FALSE(registered);
        EXPECT_TRUE(registered.error().display().starts_with("Could not register the Mac global shortcut: "))
            << registered.error().display();
        auto unnamed = set_global_hold_shortcut(shell, 7, true);
        ASSERT_FALSE(unnamed);
        EXPECT_EQ(unnamed.error().display(), kUnnamed);
        EXPECT_TRUE(set_global_hold_shortcut(shell, kF9, false));
        EXPECT_TRUE(set_global_hold_shortcut(shell, 7, false));
        EXPECT_TRUE(release_global_hold_shortcut(shell));
    }
    auto registered = set_global_hold_shortcut(&app, kF9, true);
    EXPECT_EQ(registered.error().display(), "Could not register the Mac global shortcut: cannot open the X display \"\"");
}

}  // namespace hold_shortcut_test
