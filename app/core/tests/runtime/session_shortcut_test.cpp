// The talk key as a global shortcut of a real study session on a private X
// server: the key the ticks register reaches the session's push-to-talk key
// state through the plugin, the slot and the session adapter, and a key that
// another X client holds is reported by the tick once per run of failures.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/xvfb.h"
#include "hold_shortcut.h"
#include "input/hotkey.h"
#include "input/x11/key_grab.h"
#include "runtime/tests/support/session_probe.h"
#include "runtime_commands_fixture.h"
#include "runtime/controller/study_runtime.h"
#include "shell/global_shortcut.h"

namespace session_shortcut_test {

using namespace std::chrono_literals;
using input::macos::HotkeyEvent;
using runtime::controller::SessionProbe;
namespace states = session::machine::states;

constexpr const char* kStarted = R"({"ok":"Models warmed. Import a PDF or text file to begin."})";
constexpr const char* kTakenByAnother =
    "Mac global shortcut unavailable: Could not register the Mac global shortcut: F9 is already taken by another "
    "program\n";

class SessionShortcut : public RuntimeCommands {
protected:
    // The X server outlives every test's shell, whose key grab is connected to it.
    static void SetUpTestSuite() {
        RuntimeCommands::SetUpTestSuite();
        x_ = new test_support::Xvfb();
    }
    static void TearDownTestSuite() {
        delete x_;
        x_ = nullptr;
        RuntimeCommands::TearDownTestSuite();
    }

    void SetUp() override {
        RuntimeCommands::SetUp();
        // The tutor's warm-up at a talk press fails at once.
        setenv("OPENAI_BASE_URL", "http://127.0.0.1:9/v1", 1);
        app_.build_plugin(std::make_unique<shell::plugins::GlobalShortcut>(on_hold_shortcut));
        ASSERT_EQ(page_text("start_runtime"), kStarted);
    }

    void TearDown() override {
        RuntimeCommands::TearDown();
        unsetenv("OPENAI_BASE_URL");
    }

    // Runs `f` on the running session's probe with the runtime lock held.
    template <class F>
    decltype(auto) with_session(F&& f) {
        auto slot = state_.runtime.lock();
        auto* session = dynamic_cast<runtime::controller::StudyRuntime*>(slot.session().get());
        EXPECT_NE(session, nullptr);
        SessionProbe probe(*session);
        return f(probe);
    }

    // Narrating a page with no timer pending, so the talk key is live at the
    // next tick; or idle without a place to read, where it is not.
    void narrating(bool yes) {
        with_session([&](SessionProbe& probe) {
            auto& machine = probe.machine();
            machine = session::machine::Machine{};
            if (yes) {
                machine.state = states::Narrating{};
                machine.turn = 5;
                machine.position = session::types::Position{1, 1, 1, 0};
                probe.active_book() = 1;
            }
            return 0;
        });
    }

    std::string tick() { return page_text("runtime_tick"); }

    static bool has_notice(const std::string& reply) {
        return reply.find(std::string(R"({"Notice":")") + kShortcutUnavailableNotice + "\"}") != std::string::npos;
    }

    // What the session's key state has queued once the X server has
    // delivered what xdotool sent. The runtime lock is taken only for each
    // look, since the shortcut's handler needs it to deliver.
    std::vector<HotkeyEvent> drain(std::size_t expected) {
        std::vector<HotkeyEvent> out;
        auto take = [&] {
            with_session([&](SessionProbe& probe) {
                while (auto event = probe.talk_key().try_recv()) out.push_back(*event);
                return 0;
            });
        };
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (out.size() < expected && std::chrono::steady_clock::now() < deadline) {
            take();
            std::this_thread::sleep_for(10ms);
        }
        // Anything more would come within a moment.
        std::this_thread::sleep_for(150ms);
        take();
        return out;
    }

    static inline test_support::Xvfb* x_ = nullptr;
};

TEST_F(SessionShortcut, KeyDownAndUpReachTheSessionsKeyStateOnceEach) {
    // Idle with nothing to read: the tick keeps the key unregistered.
    EXPECT_FALSE(has_notice(tick()));
    x_->xdotool({"keydown", "F9"});
    x_->xdotool({"keyup", "F9"});
    EXPECT_TRUE(drain(0).empty());

    narrating(true);
    const std::string ticked = tick();
    EXPECT_TRUE(ticked.ends_with(R"({"State":"Narrating"}]})")) << ticked;
    x_->xdotool({"keydown", "F9"});
    x_->xdotool({"keyup", "F9"});
    EXPECT_EQ(drain(2), (std::vector<HotkeyEvent>{HotkeyEvent::Pressed, HotkeyEvent::Released}));

    // As the page polls: the press is taken by a tick before the key comes
    // up, and the held key stays registered until then.
    x_->xdotool({"keydown", "F9"});
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::string held;
    while (held.find(R"({"State":"Ducked"})") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        held = tick();
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(held.find(R"({"State":"Ducked"})"), std::string::npos) << held;
    x_->xdotool({"keyup", "F9"});
    EXPECT_EQ(drain(1), (std::vector<HotkeyEvent>{HotkeyEvent::Released}));
}

TEST_F(SessionShortcut, AKeyHeldByAnotherClientIsNoticedOnceUntilAResyncSucceeds) {
    auto other = input::x11::KeyGrab::open(nullptr);
    ASSERT_TRUE(other) << other.error().display();
    ASSERT_TRUE((*other)->register_shortcut("F9"));
    narrating(true);

    ::testing::internal::CaptureStderr();
    const std::string first = tick();
    const std::string second = tick();
    const std::string third = tick();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kTakenByAnother);
    // The tick succeeds; the notice comes after its state, without the failure text.
    EXPECT_TRUE(first.starts_with(R"({"ok":[)")) << first;
    const std::string last_two =
        std::string(R"({"State":"Narrating"},{"Notice":")") + kShortcutUnavailableNotice + R"("}]})";
    EXPECT_TRUE(first.ends_with(last_two)) << first;
    EXPECT_FALSE(has_notice(second)) << second;
    EXPECT_FALSE(has_notice(third)) << third;

    // The other client lets go: the next tick takes the key, silently.
    ASSERT_TRUE((*other)->unregister_all());
    EXPECT_FALSE(has_notice(tick()));
    x_->xdotool({"keydown", "F9"});
    x_->xdotool({"keyup", "F9"});
    EXPECT_EQ(drain(2).size(), 2u);

    // Once released (the key is not live while idle) and taken again, the
    // next failure is told again, once.
    narrating(false);
    EXPECT_FALSE(has_notice(tick()));
    ASSERT_TRUE((*other)->register_shortcut("F9"));
    narrating(true);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(has_notice(tick()));
    EXPECT_FALSE(has_notice(tick()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kTakenByAnother);
}

}  // namespace session_shortcut_test
