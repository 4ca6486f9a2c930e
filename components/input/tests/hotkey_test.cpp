/*
 * Checks the key state's queue and its ducking by injecting presses and releases, first by direct
 * calls, then from racing threads, and last through a real key grab on a virtual X display.
 * Session joins a Hotkey to a detached mixer, so a test can see both the queued events and whether
 * the narration was lowered. Most checks read the queue only after the steps are over, because
 * draining removes the events.
 */
#include "input/hotkey.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "audio/mixer.h"
#include "fixtures/xvfb.h"
#include "input/hold_shortcut.h"
#include "input/x11/key_grab.h"

namespace hotkey_test {

using input::macos::Hotkey;
using input::macos::HotkeyEvent;
using enum HotkeyEvent;

// A fresh Hotkey starts disarmed and on turn 0, so tests that expect a press to count must arm it
// first.
struct Session {
    Session() {
        auto [m, r] = audio::Mixer::detached(48000, 1);
        mixer = m;
        render_state = std::move(r);
        // The callback captures its own shared pointer, which keeps the mixer alive for as long as
        // the Hotkey can call it.
        hotkey = Hotkey::start([mixer = mixer](uint64_t turn) { mixer->duck(turn); });
    }
    std::vector<HotkeyEvent> drain() {
        std::vector<HotkeyEvent> out;
        while (auto event = hotkey->try_recv()) out.push_back(*event);
        return out;
    }
    // The narration lane's level after 600 frames of a full-scale clip: 0
    // once a duck has faded it out, 1 otherwise.
    float narration_level() {
        // The clip is longer than the 600 frames rendered, so a last sample of 0 comes from the
        // duck and not from the clip running out.
        EXPECT_TRUE(mixer->play_prepared(audio::kNarrationLane, 1, 0, false, std::vector<float>(4800, 1.0f)));
        std::vector<float> out(600);
        audio::Mixer::render(*render_state, out);
        // Most of the clip is still unplayed. It is flushed and one more frame rendered so that
        // the next call measures its own clip.
        mixer->flush(audio::kNarrationLane);
        std::vector<float> one(1);
        audio::Mixer::render(*render_state, one);
        return out.back();
    }

    std::shared_ptr<audio::Mixer> mixer;
    std::unique_ptr<audio::RenderState> render_state;
    std::unique_ptr<Hotkey> hotkey;
};

// Every case gets a new Session, so no armed state or hold carries over. In "arming while the key
// is down" the first Down is dropped, and arming does not revive it: the following Up finds no
// hold, and only the second Down and Up are queued. After a rebind the old key's Up is likewise
// ignored, but the next Down counts because the key is still armed.
TEST(Hotkey, AcceptsPressesOnlyWhileArmedAndEndsEachHoldOnce) {
    enum Step { Down, Up, Arm, Disarm, Rebind };
    struct Case {
        std::string name;
        std::vector<Step> steps;
        std::vector<HotkeyEvent> queued;
    };
    const Case cases[] = {
        {"disarmed press and release", {Down, Up}, {}},
        {"press and release", {Arm, Down, Up}, {Pressed, Released}},
        {"repeated key-down", {Arm, Down, Down, Down, Up}, {Pressed, Released}},
        {"stray key-ups", {Arm, Up, Down, Up, Up}, {Pressed, Released}},
        {"disarm during a hold", {Arm, Down, Disarm, Up}, {Pressed, Released}},
        {"disarmed key-down after a disarmed hold", {Arm, Down, Disarm, Up, Down, Up}, {Pressed, Released}},
        {"rebind during a hold", {Arm, Down, Rebind, Up, Down, Up}, {Pressed, Released, Pressed, Released}},
        {"disarm and rebind while not held", {Arm, Disarm, Rebind, Arm, Rebind}, {}},
        {"arming while the key is down", {Down, Arm, Up, Down, Up}, {Pressed, Released}},
    };
    for (const Case& c : cases) {
        Session s;
        for (Step step : c.steps) {
            switch (step) {
                case Down: s.hotkey->inject(Pressed); break;
                case Up: s.hotkey->inject(Released); break;
                case Arm: s.hotkey->set_armed(true); break;
                case Disarm: s.hotkey->set_armed(false); break;
                case Rebind: s.hotkey->rebind(); break;
            }
        }
        EXPECT_EQ(s.drain(), c.queued) << c.name;
        EXPECT_EQ(s.hotkey->try_recv(), std::nullopt) << c.name;
    }
}

TEST(Hotkey, AnAcceptedPressDucksTheNarrationUnderTheTurn) {
    Session s;
    s.hotkey->set_turn(7);
    s.hotkey->inject(Pressed);  // disarmed
    // Turn 7 is already set, so 0 shows that the dropped press never reached the duck callback.
    EXPECT_EQ(s.mixer->duck_turn(), 0u);
    EXPECT_EQ(s.narration_level(), 1.0f);

    s.hotkey->set_armed(true);
    s.hotkey->inject(Pressed);
    EXPECT_EQ(s.mixer->duck_turn(), 7u);
    EXPECT_EQ(s.narration_level(), 0.0f);

    // A repeat while held does not duck again; the next hold uses the new turn.
    s.mixer->unduck();
    // A new turn during a hold only takes effect at the next accepted press.
    s.hotkey->set_turn(8);
    s.hotkey->inject(Pressed);
    // The repeat returns before ducking, so the turn stays 7 and the narration stays at the full
    // level that unduck gave back.
    EXPECT_EQ(s.mixer->duck_turn(), 7u);
    EXPECT_EQ(s.narration_level(), 1.0f);
    s.hotkey->inject(Released);
    s.hotkey->inject(Pressed);
    EXPECT_EQ(s.mixer->duck_turn(), 8u);
    // The disarmed press and the repeat left nothing in the queue. The last hold is still running,
    // so its Pressed has no Released yet.
    EXPECT_EQ(s.drain(), (std::vector<HotkeyEvent>{Pressed, Released, Pressed}));
}

// One thread toggles arming while two others press, each releasing on every third round, so holds
// are ended by key-ups and disarms from different threads.
TEST(Hotkey, RacingPressesAndDisarmsKeepEveryPressedBeforeItsOneReleased) {
    Session s;
    s.hotkey->set_armed(true);
    // Holds the threads back until all three exist, so that their loops overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < 2000; ++i) {
                if (t == 0) {
                    s.hotkey->set_armed(false);
                    s.hotkey->set_armed(true);
                } else {
                    s.hotkey->inject(Pressed);
                    if (i % 3 == 0) s.hotkey->inject(Released);
                }
            }
        });
    }
    go.store(true);
    for (std::thread& thread : threads) thread.join();
    // Ends a hold that may still be running after the join; without it the queue could finish on a
    // Pressed.
    s.hotkey->set_armed(false);

    std::vector<HotkeyEvent> queued = s.drain();
    ASSERT_FALSE(queued.empty());
    // Strict alternation covers both promises: no Released ahead of its Pressed, and no second one
    // for the same hold.
    for (size_t i = 0; i < queued.size(); ++i)
        ASSERT_EQ(queued[i], i % 2 == 0 ? Pressed : Released) << "event " << i << " of " << queued.size();
    EXPECT_EQ(queued.back(), Released);
}

TEST(Hotkey, TheGlobalShortcutFeedsTheKeyState) {
    // Declared first so that the display outlives the grab opened on it.
    test_support::Xvfb x;
    Session s;
    s.hotkey->set_armed(true);
    Hotkey* hotkey = s.hotkey.get();
    auto grab = input::x11::KeyGrab::open(
        [hotkey](const std::string&, bool pressed) { hotkey->inject(pressed ? Pressed : Released); });
    ASSERT_TRUE(grab) << grab.error().display();
    ASSERT_TRUE(input::set_global_hold_shortcut(**grab, 120, true));

    // Events arrive by way of the X server, and try_recv never waits, so this polls every 10 ms,
    // 500 times or about five seconds. The first event decides: a wrong one returns false at once.
    auto wait_for = [&](HotkeyEvent wanted) {
        for (int i = 0; i < 500; ++i) {
            if (auto event = s.hotkey->try_recv()) return *event == wanted;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    x.xdotool({"keydown", "F9"});
    EXPECT_TRUE(wait_for(Pressed));
    x.xdotool({"keyup", "F9"});
    EXPECT_TRUE(wait_for(Released));
    // The grab's callback holds a bare pointer to the Hotkey, so the grab must go first.
    grab->reset();
}

}  // namespace hotkey_test
