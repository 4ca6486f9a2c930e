// The base of the commands' test sessions: the calls a test's session does
// not stand in for answer as a session without a runtime would (opening a
// book, choosing a style, rebinding the key and the step fail; the talk key
// is the default one, released).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app_state.h"
#include "runtime/controller/stored_preferences.h"

class SessionStandIn : public StudySession {
public:
    common::Status open_book_range(std::int64_t, std::optional<runtime::narration::PageSpan>) override {
        return common::fail("This test session opens no book");
    }
    common::Status choose_mode_at(std::uint8_t, std::optional<std::int64_t>) override {
        return common::fail("This test session has no study style");
    }
    common::Status rebind_hotkey(std::uint32_t, std::uint32_t) override {
        return common::fail("This test session has no talk key to rebind");
    }
    common::Result<std::vector<runtime::controller::UiEvent>> tick() override {
        return common::fail("This test session takes no step");
    }
    void set_quiz_input(bool) override {}
    void set_hotkey_capture(bool) override {}
    bool platform_hotkey_armed() const override { return false; }
    std::uint32_t talk_key() const override { return runtime::controller::kDefaultTalkKey; }
    std::uint32_t second_talk_key() const override { return 0; }
};
