#include "input/hotkey.h"

#include <cassert>
#include <utility>

namespace input::macos {

Hotkey::Hotkey(DuckNarration duck) : sender_(nullptr), receiver_(nullptr), duck_(std::move(duck)) {
    auto [tx, rx] = common::make_channel<KeyChange>();
    sender_ = std::move(tx);
    receiver_ = std::move(rx);
}

std::unique_ptr<Hotkey> Hotkey::start(DuckNarration duck) {
    assert(duck);
    return std::unique_ptr<Hotkey>(new Hotkey(std::move(duck)));
}

void Hotkey::inject(HotkeyEvent event) {
    if (event == HotkeyEvent::Released) {
        // Not gated by armed: a disarmed key still ends its hold.
        end_hold();
        return;
    }
    common::MutexLock lock(hold_mutex_);
    // Checked under the lock: a disarm that finished before this press is seen.
    if (!armed_.load()) return;
    if (held_) return;  // a repeat while held
    held_ = true;
    pressed_at_ = std::chrono::steady_clock::now();
    // Before queuing: the narration fades before the session's next tick.
    duck_(turn_.load());
    if (!sender_.send(KeyChange{HotkeyEvent::Pressed})) held_ = false;
}

void Hotkey::set_armed(bool armed) {
    armed_.store(armed);
    if (!armed) end_hold();
}

void Hotkey::set_turn(uint64_t turn) { turn_.store(turn); }

void Hotkey::rebind() { end_hold(); }

std::optional<HotkeyEvent> Hotkey::try_recv() {
    const std::optional<KeyChange> change = try_recv_change();
    return change ? std::optional<HotkeyEvent>(change->event) : std::nullopt;
}

std::optional<KeyChange> Hotkey::try_recv_change() { return receiver_.try_recv(); }

void Hotkey::end_hold() {
    common::MutexLock lock(hold_mutex_);
    if (!held_) return;
    held_ = false;
    sender_.send(KeyChange{HotkeyEvent::Released, std::chrono::steady_clock::now() - pressed_at_});
}

}  // namespace input::macos
