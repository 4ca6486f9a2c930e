// input::macos::Hotkey: the push-to-talk key state of one study session,
// platform-neutral (the X11 key grab feeds it). The desktop's shortcut
// handler injects every key-down and key-up; the key state drops presses
// while disarmed and repeats while held, ducks the narration at once on an
// accepted press (through the duck callback), and queues the accepted
// presses and releases for the session's tick. Every Pressed is followed by exactly
// one Released: on key-up, disarm or rebind, whichever comes first.
//
// Thread safety: every method may be called from any thread. Taking the hold
// and queuing its Pressed happen under the same lock as ending it and
// queuing its Released, so racing calls never queue a Released ahead of its
// Pressed nor more than one Released per accepted Pressed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "common/channel.h"
#include "common/mutex.h"

namespace input::macos {

enum class HotkeyEvent : uint8_t { Pressed = 0, Released = 1 };

// A queued key event; a Released carries how long its hold lasted, measured
// as the key went down and up, however late the session's tick takes it.
struct KeyChange {
    HotkeyEvent event;
    std::chrono::steady_clock::duration held{};
};

// Lowers the narration under a turn (the session passes its mixer's duck).
// Runs on the injecting thread with the key state's lock held, so it must
// not call back into the Hotkey.
using DuckNarration = std::function<void(uint64_t turn)>;

class Hotkey {
public:
    // Disarmed, turn 0, not held. `duck` must not be empty.
    static std::unique_ptr<Hotkey> start(DuckNarration duck);
    Hotkey(const Hotkey&) = delete;
    Hotkey& operator=(const Hotkey&) = delete;

    // Pressed for a key-down, Released for a key-up.
    void inject(HotkeyEvent event);
    // Disarming during a hold ends it; arming queues nothing.
    void set_armed(bool armed);
    // The turn the next accepted press ducks under.
    void set_turn(uint64_t turn);
    // The learner chose another key: a running hold ends, armed stays.
    void rebind();
    // The oldest queued event; never waits.
    std::optional<HotkeyEvent> try_recv();
    // The same, with the hold's length for a Released.
    std::optional<KeyChange> try_recv_change();

private:
    explicit Hotkey(DuckNarration duck);
    void end_hold() QD_EXCLUDES(hold_mutex_);

    common::Sender<KeyChange> sender_;
    common::Receiver<KeyChange> receiver_;
    DuckNarration duck_;
    std::atomic<bool> armed_{false};
    std::atomic<uint64_t> turn_{0};
    common::Mutex hold_mutex_;
    bool held_ QD_GUARDED_BY(hold_mutex_) = false;
    std::chrono::steady_clock::time_point pressed_at_ QD_GUARDED_BY(hold_mutex_);
};

}  // namespace input::macos
