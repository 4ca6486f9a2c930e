// The commands that choose what is studied and how (`open_book`,
// `choose_mode`) and closing the main window, against a session that
// records what it was asked.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app.h"
#include "app_state.h"
#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "library_session.h"
#include "temp_folder.h"
#include "test_app.h"

namespace study_commands_test {

using commands::Json;
using namespace std::chrono_literals;

// Records the calls that open books, choose styles, pause and resume.
class StudyCallSession : public LibrarySession {
public:
    using LibrarySession::LibrarySession;

    std::vector<std::string> calls;
    std::optional<common::Error> failure;
    bool throws = false;

    common::Status open_book_range(std::int64_t book_id, std::optional<runtime::narration::PageSpan> range) override {
        calls.push_back(range ? fmt::format("open {} {}-{}", book_id, range->first, range->last)
                              : fmt::format("open {} whole", book_id));
        return outcome();
    }
    common::Status choose_mode_at(std::uint8_t style, std::optional<std::int64_t> page) override {
        calls.push_back(fmt::format("mode {} {}", answer::prompts::Mode::all(style).id(), page ? std::to_string(*page) : "-"));
        return outcome();
    }
    common::Status pause() override { return calls.push_back("pause"), outcome(); }
    common::Status resume() override { return calls.push_back("resume"), outcome(); }

private:
    common::Status outcome() {
        if (throws) throw std::runtime_error("the mixer vanished");
        if (failure) return std::unexpected(*failure);
        return common::ok();
    }
};

// A window that remembers whether it is shown.
class TestWindow : public shell::Window {
public:
    explicit TestWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    void unminimize() override {}
    void set_focus() override {}
    bool is_visible() const override { return visible; }
    void evaluate_script(const std::string&) override {}
    void emit(const std::string&, const shell::JsonText&) override {}
    void* native_window() const override { return nullptr; }
    bool visible = true;

private:
    std::string label_;
};

// The shell with one main window, recording what it emits to the pages.
class WindowApp : public TestApp {
public:
    shell::Window* window(std::string_view label) override { return label == "main" ? &main : nullptr; }
    void emit(const std::string& event, const shell::JsonText& payload) override {
        emitted.push_back(event + " " + payload.text());
    }
    TestWindow main{"main"};
    std::vector<std::string> emitted;
};

class StudyCommands : public ::testing::Test {
protected:
    StudyCommands() { state_ = &app_.manage(std::make_unique<AppState>()); }

    StudyCallSession& start_session() {
        auto session = std::make_unique<StudyCallSession>(folder_.path() / "study.sqlite3");
        auto& held = *session;
        state_->runtime.lock().session() = std::move(session);
        return held;
    }

    // The text the page receives for one call.
    std::string page_text(const std::string& name, Json args = Json::object()) {
        return test_support::page_text({&app_, state_, &models_}, name, std::move(args));
    }

    void close_window(shell::Window& window, bool expect_prevented) {
        shell::WindowEvent close{shell::WindowEventKind::CloseRequested};
        on_main_window_event(app_, window, close);
        EXPECT_EQ(close.prevent_close, expect_prevented) << window.label();
    }

    TempFolder folder_;
    WindowApp app_;
    AppState* state_ = nullptr;
    ModelsState models_;
};

constexpr const char* kNull = R"({"ok":null})";

TEST_F(StudyCommands, OpenBookTakesARangeOnlyWhenBothPagesAreGiven) {
    EXPECT_EQ(page_text("open_book", {{"bookId", 3}}), R"({"err":"Start the runtime first."})");

    auto& session = start_session();
    for (Json args : {Json{{"bookId", 3}}, Json{{"bookId", 3}, {"startPage", 2}}, Json{{"bookId", 3}, {"endPage", 9}},
                      Json{{"bookId", 3}, {"startPage", 2}, {"endPage", nullptr}},
                      Json{{"bookId", 3}, {"startPage", 2}, {"endPage", 9}},
                      Json{{"bookId", 3}, {"startPage", 9}, {"endPage", -2}}})
        EXPECT_EQ(page_text("open_book", args), kNull) << args.dump();
    // Whether the pages lie in the book is the session's concern.
    EXPECT_EQ(session.calls, (std::vector<std::string>{"open 3 whole", "open 3 whole", "open 3 whole", "open 3 whole",
                                                       "open 3 2-9", "open 3 9--2"}));

    session.failure = common::Error("Book not found", common::Error("no row 3"));
    EXPECT_EQ(page_text("open_book", {{"bookId", 3}}), R"({"err":"Book not found: no row 3"})");

    session.throws = true;
    const std::string failed = page_text("open_book", {{"bookId", 3}});
    EXPECT_TRUE(failed.starts_with(R"({"err":"Background task failed: task )")) << failed;
    EXPECT_TRUE(failed.ends_with(R"( panicked with message \"the mixer vanished\""})")) << failed;
    // The task ended while it held the lock: the next command recovers it once.
    session.throws = false;
    session.failure.reset();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(page_text("open_book", {{"bookId", 4}}), kNull);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Recovering the study runtime after a command panic\n");
}

TEST_F(StudyCommands, ChooseModeNormalisesTheStyleAndPrefixesEveryError) {
    EXPECT_EQ(page_text("choose_mode", {{"mode", "story"}}),
              R"({"err":"Could not start narration: Start the runtime first."})");

    auto& session = start_session();
    EXPECT_EQ(page_text("choose_mode", {{"mode", " Story "}}), kNull);
    EXPECT_EQ(page_text("choose_mode", {{"mode", "CASUAL"}, {"startPage", 7}}), kNull);
    EXPECT_EQ(page_text("choose_mode", {{"mode", "no such style"}, {"startPage", nullptr}}), kNull);
    EXPECT_EQ(session.calls, (std::vector<std::string>{"mode story_retelling_v2 -", "mode brief_page_v3 7",
                                                       "mode detailed_page_v1 -"}));

    session.failure = common::Error("Open a book first.");
    EXPECT_EQ(page_text("choose_mode", {{"mode", "quiz"}}), R"({"err":"Could not start narration: Open a book first."})");
    session.failure = common::Error("Could not save the style", common::Error("disk full"));
    EXPECT_EQ(page_text("choose_mode", {{"mode", "quiz"}}),
              R"({"err":"Could not start narration: Could not save the style: disk full"})");
    session.throws = true;
    const std::string failed = page_text("choose_mode", {{"mode", "quiz"}});
    EXPECT_TRUE(failed.starts_with(R"({"err":"Could not start narration: Background task failed: task )")) << failed;
    ::testing::internal::CaptureStderr();
    session.throws = false;
    session.failure.reset();
    EXPECT_EQ(page_text("choose_mode", {{"mode", "quiz"}}), kNull);
    (void)::testing::internal::GetCapturedStderr();
}

TEST_F(StudyCommands, ClosingTheMainWindowPausesHidesAndTellsThePage) {
    // Before any session: hidden and told, nothing else.
    close_window(app_.main, true);
    EXPECT_FALSE(app_.main.visible);
    EXPECT_EQ(app_.emitted, (std::vector<std::string>{"study:window-closing null"}));
    app_.main.visible = true;
    app_.emitted.clear();

    auto& session = start_session();
    close_window(app_.main, true);
    EXPECT_FALSE(app_.main.visible);
    EXPECT_EQ(app_.emitted, (std::vector<std::string>{"study:window-closing null"}));
    EXPECT_EQ(session.calls, (std::vector<std::string>{"pause"}));
    // The session stays, paused; showing the window from the tray resumes nothing.
    on_tray_menu_event(app_, "open");
    EXPECT_TRUE(app_.main.visible);
    EXPECT_EQ(session.calls, (std::vector<std::string>{"pause"}));
    EXPECT_TRUE(state_->runtime.lock());

    // A failed pause is dropped; the window still goes.
    session.failure = common::Error("Could not pause");
    close_window(app_.main, true);
    EXPECT_FALSE(app_.main.visible);
    EXPECT_EQ(app_.emitted.size(), 2u);

    // Another window closes as usual, and nothing is paused for it.
    TestWindow other("settings");
    close_window(other, false);
    EXPECT_TRUE(other.visible);
    EXPECT_EQ(session.calls.size(), 2u);
    EXPECT_EQ(app_.emitted.size(), 2u);
}

}  // namespace study_commands_test
