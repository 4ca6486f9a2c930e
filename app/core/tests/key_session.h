// A study session whose push-to-talk key state is the real one: the
// platform key's presses and releases go into an armed input::macos::Hotkey
// that the test drains. `dropped` is set when the session is shut down.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "input/hotkey.h"
#include "library_session.h"

class KeySession : public LibrarySession {
public:
    KeySession(std::filesystem::path database, std::atomic<bool>* dropped = nullptr)
        : LibrarySession(std::move(database)), dropped_(dropped) {
        hotkey_ = input::macos::Hotkey::start([](uint64_t) {});
        hotkey_->set_armed(true);
    }
    ~KeySession() override {
        if (dropped_) *dropped_ = true;
    }

    void inject_platform_hotkey(bool pressed) override {
        hotkey_->inject(pressed ? input::macos::HotkeyEvent::Pressed : input::macos::HotkeyEvent::Released);
    }
    input::macos::Hotkey& hotkey() { return *hotkey_; }

private:
    std::atomic<bool>* dropped_;
    std::unique_ptr<input::macos::Hotkey> hotkey_;
};
