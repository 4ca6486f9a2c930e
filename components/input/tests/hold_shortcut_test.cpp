#include <gtest/gtest.h>

#include "input/hold_shortcut.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status
#undef None
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "common/channel.h"
#include "fixtures/child_role.h"
#include "fixtures/xvfb.h"
#include "input/x11/key_grab.h"

namespace hold_shortcut_test {

using namespace std::chrono_literals;
using test_support::Xvfb;
using input::x11::KeyGrab;
using KeyEvent = std::pair<std::string, bool>;

TEST(HoldKeyName, NamesTheKeysAShortcutCanUse) {
    const std::pair<uint32_t, std::string> named[] = {
        {32, "Space"}, {48, "Digit0"}, {57, "Digit9"}, {65, "KeyA"}, {90, "KeyZ"}, {112, "F1"}, {120, "F9"}, {131, "F20"},
    };
    for (const auto& [code, name] : named) EXPECT_EQ(input::hold_key_name(code).value(), name) << code;
    for (uint32_t code : {0u, 31u, 33u, 47u, 58u, 64u, 91u, 97u, 111u, 132u, 255u}) {
        auto name = input::hold_key_name(code);
        ASSERT_FALSE(name) << code;
        EXPECT_EQ(name.error().display(),
                  "On Mac, choose a single Space, letter, number, or F1–F20 key for the global hold shortcut.");
    }
}

// Grabs a key on the display the way a second program would, tells its
// first descriptor once the grab holds, keeps it until its second one reads
// the end, then releases it and waits for the server to have done so: args
// the key's name.
[[maybe_unused]] const bool grab_role = test_support::add_child_role("grab-a-key", [](const auto& args) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return 1;
    KeyCode code = XKeysymToKeycode(display, XStringToKeysym(args.at(0).c_str()));
    Window root = DefaultRootWindow(display);
    XGrabKey(display, code, 0, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    if (!test_support::write_all(test_support::child_fd(0), "g")) return 1;
    char byte;
    while (read(test_support::child_fd(1), &byte, 1) > 0) {
    }
    XUngrabKey(display, code, 0, root);
    XSync(display, False);
    return 0;
});

// Another X client grabbing `key` the way a second program would, in a
// child process. It holds the grab until stop(), so that the key is free
// the moment stop() returns.
class OtherProgram {
public:
    explicit OtherProgram(KeySym key)
        : child_(std::make_unique<test_support::RoleProcess>("grab-a-key", std::vector<std::string>{XKeysymToString(key)},
                                                             std::vector<int>{grabbed_.write, release_.read})) {
        grabbed_.close_write();
        release_.close_read();
        char byte = 0;
        if (read(grabbed_.read, &byte, 1) != 1) {
            stop();
            throw std::runtime_error("the other program did not grab the key");
        }
    }
    ~OtherProgram() { stop(); }
    void stop() {
        if (!child_) return;
        release_.close_write();
        child_->wait();
        child_.reset();
    }

private:
    test_support::Pipe grabbed_;
    test_support::Pipe release_;
    std::unique_ptr<test_support::RoleProcess> child_;
};

class KeyGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [tx, rx] = common::make_channel<KeyEvent>();
        events_ = rx;
        auto grab = KeyGrab::open([tx](const std::string& name, bool pressed) { tx.send({name, pressed}); });
        ASSERT_TRUE(grab) << grab.error().display();
        grab_ = std::move(*grab);
    }

    std::optional<KeyEvent> next(std::chrono::milliseconds wait = 5s) { return events_.recv_for(wait); }

    Xvfb x_;
    common::Receiver<KeyEvent> events_{nullptr};
    std::unique_ptr<KeyGrab> grab_;
};

TEST_F(KeyGrabTest, DeliversPressAndReleaseOfTheRegisteredKey) {
    ASSERT_TRUE(input::set_global_hold_shortcut(*grab_, 120, true));
    EXPECT_TRUE(grab_->is_registered("F9"));

    x_.xdotool({"keydown", "F9"});
    EXPECT_EQ(next(), KeyEvent("F9", true));
    x_.xdotool({"keyup", "F9"});
    EXPECT_EQ(next(), KeyEvent("F9", false));

    // Other keys are not ours; Num Lock and Caps Lock do not stop the grab.
    x_.xdotool({"key", "F8", "Num_Lock", "Caps_Lock"});
    x_.xdotool({"keydown", "F9"});
    x_.xdotool({"keyup", "F9"});
    EXPECT_EQ(next(), KeyEvent("F9", true));
    EXPECT_EQ(next(), KeyEvent("F9", false));
    EXPECT_EQ(next(200ms), std::nullopt);
}

TEST_F(KeyGrabTest, ChangingAndDisarmingTheKeyReleasesTheOldGrab) {
    ASSERT_TRUE(input::set_global_hold_shortcut(*grab_, 120, true));
    ASSERT_TRUE(input::set_global_hold_shortcut(*grab_, 'K', true));
    EXPECT_FALSE(grab_->is_registered("F9"));
    EXPECT_TRUE(grab_->is_registered("KeyK"));

    // The old key is free again for other programs, and no longer ours.
    { OtherProgram other(XK_F9); }
    x_.xdotool({"keydown", "k"});
    x_.xdotool({"keyup", "k"});
    EXPECT_EQ(next(), KeyEvent("KeyK", true));
    EXPECT_EQ(next(), KeyEvent("KeyK", false));

    // Disarming releases only the named key; unnamed codes are no error then.
    EXPECT_TRUE(input::set_global_hold_shortcut(*grab_, 120, false));
    EXPECT_TRUE(grab_->is_registered("KeyK"));
    EXPECT_TRUE(input::set_global_hold_shortcut(*grab_, 7, false));
    EXPECT_TRUE(input::set_global_hold_shortcut(*grab_, 'K', false));
    EXPECT_FALSE(grab_->is_registered("KeyK"));

    auto unnamed = input::set_global_hold_shortcut(*grab_, 7, true);
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().display(),
              "On Mac, choose a single Space, letter, number, or F1–F20 key for the global hold shortcut.");

    ASSERT_TRUE(input::set_global_hold_shortcut(*grab_, ' ', true));
    ASSERT_TRUE(input::release_global_hold_shortcut(*grab_));
    EXPECT_FALSE(grab_->is_registered("Space"));
}

TEST_F(KeyGrabTest, AKeyHeldByAnotherProgramCannotBeRegistered) {
    {
        OtherProgram other(XK_F9);
        auto taken = input::set_global_hold_shortcut(*grab_, 120, true);
        ASSERT_FALSE(taken);
        EXPECT_EQ(taken.error().display(),
                  "Could not register the Mac global shortcut: F9 is already taken by another program");
        EXPECT_FALSE(grab_->is_registered("F9"));
    }
    // Once the other program is gone the key can be had.
    ASSERT_TRUE(input::set_global_hold_shortcut(*grab_, 120, true));
    x_.xdotool({"keydown", "F9"});
    EXPECT_EQ(next(), KeyEvent("F9", true));
    x_.xdotool({"keyup", "F9"});
    EXPECT_EQ(next(), KeyEvent("F9", false));
}

TEST(KeyGrab, NeedsADisplay) {
    setenv("DISPLAY", ":9999", 1);
    auto grab = KeyGrab::open(nullptr);
    ASSERT_FALSE(grab);
    EXPECT_EQ(grab.error().display(), "cannot open the X display \":9999\"");
}

}  // namespace hold_shortcut_test
