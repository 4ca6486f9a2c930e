// The book, study style and talk-key commands on a real study session: the
// session's own refusals reach the page behind the commands' prefixes, the
// page range is handed on only when both pages are given, a new key is
// registered as the global shortcut on a private X server when its capture
// ends, and closing the main window pauses the session and keeps it.
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "fixtures/xvfb.h"
#include "hold_shortcut.h"
#include "input/hotkey.h"
#include "input/x11/key_grab.h"
#include "runtime/tests/support/session_probe.h"
#include "runtime_commands_fixture.h"
#include "runtime/controller/study_runtime.h"
#include "shell/global_shortcut.h"

namespace book_and_key_commands_test {

using namespace std::chrono_literals;
using input::macos::HotkeyEvent;
using runtime::controller::SessionProbe;
namespace states = session::machine::states;

constexpr const char* kStarted = R"({"ok":"Models warmed. Import a PDF or text file to begin."})";
constexpr const char* kNull = R"({"ok":null})";
constexpr const char* kStartFirst = R"({"err":"Start the runtime first."})";
constexpr const char* kUnnamed =
    R"({"err":"On Mac, choose a single Space, letter, number, or F1–F20 key for the global hold shortcut."})";

// A window that remembers whether it is shown.
class MainWindow : public shell::Window {
public:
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
    std::string label_ = "main";
};

class BookAndKeyCommands : public RuntimeCommands {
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
        // Tutor calls the session makes on its own fail at once.
        setenv("OPENAI_BASE_URL", "http://127.0.0.1:9/v1", 1);
        app_.build_plugin(std::make_unique<shell::plugins::GlobalShortcut>(on_hold_shortcut));
        // Every test starts with the once-only shortcut report re-armed.
        (void)resync_hold_shortcut(&app_, 120, false);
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

    // A text book of `pages` pages in the running session's library.
    std::int64_t import_book(int pages) {
        const auto source = data_ / "source.txt";
        std::ofstream(source) << "a book of " << pages << " pages";
        std::vector<std::string> texts;
        for (int page = 1; page <= pages; ++page) texts.push_back("The water cycle, part " + std::to_string(page) + ".");
        auto slot = state_.runtime.lock();
        auto library = slot->lock_library();
        EXPECT_TRUE(library) << library.error().display();
        auto id = library->store().import_book("Water", source.string(), "txt", texts, {});
        EXPECT_TRUE(id) << id.error().display();
        return id.value_or(0);
    }
    std::optional<std::string> stored_mode(std::int64_t book) {
        auto slot = state_.runtime.lock();
        auto library = slot->lock_library();
        return library->store().book(book).value()->mode;
    }
    std::optional<std::string> setting(const std::string& key) {
        auto slot = state_.runtime.lock();
        auto library = slot->lock_library();
        return library->store().setting(key).value();
    }

    // What the session's key state has queued once the X server has
    // delivered what xdotool sent; the runtime lock is taken only for each
    // look, since the shortcut's handler needs it to deliver.
    std::vector<HotkeyEvent> press(const std::string& key, std::size_t expected) {
        x_->xdotool({"keydown", key});
        x_->xdotool({"keyup", key});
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
        std::this_thread::sleep_for(150ms);
        take();
        return out;
    }

    static inline test_support::Xvfb* x_ = nullptr;
};

const std::vector<HotkeyEvent> kOnePress{HotkeyEvent::Pressed, HotkeyEvent::Released};

TEST_F(BookAndKeyCommands, BooksAndStylesReachTheSessionAndItsRefusalsThePage) {
    EXPECT_EQ(page_text("choose_mode", {{"mode", "story"}}),
              R"({"err":"Could not start narration: Start the runtime first."})");
    EXPECT_EQ(page_text("open_book", {{"bookId", 1}}), kStartFirst);
    EXPECT_EQ(page_text("set_book_language", {{"bookId", 1}, {"language", "en"}}), kStartFirst);

    ASSERT_EQ(page_text("start_runtime"), kStarted);
    EXPECT_EQ(page_text("choose_mode", {{"mode", " Story "}}),
              R"({"err":"Could not start narration: Open a book first."})");

    const std::int64_t book = import_book(5);
    // The start page alone is no range: the whole book is opened.
    EXPECT_EQ(page_text("open_book", {{"bookId", book}, {"startPage", 2}}), kNull);
    with_session([&](SessionProbe& probe) {
        EXPECT_EQ(probe.active_book(), book);
        EXPECT_EQ(probe.page_range(), std::nullopt);
        return 0;
    });
    EXPECT_EQ(page_text("open_book", {{"bookId", book}, {"startPage", 2}, {"endPage", 4}}), kNull);
    with_session([&](SessionProbe& probe) {
        EXPECT_EQ(probe.page_range(), (runtime::narration::PageSpan{2, 4}));
        return 0;
    });

    EXPECT_EQ(page_text("choose_mode", {{"mode", " Story "}}), kNull);
    EXPECT_EQ(stored_mode(book), "story_retelling_v2");
    with_session([&](SessionProbe& probe) {
        EXPECT_EQ(probe.study_style(), answer::prompts::Mode(answer::prompts::Mode::Story).index());
        return 0;
    });

    EXPECT_EQ(page_text("set_book_language", {{"bookId", book}, {"language", "EN"}}),
              R"({"err":"Unsupported narration language"})");
    EXPECT_EQ(page_text("set_book_language", {{"bookId", book}, {"language", "auto"}}), kNull);
}

TEST_F(BookAndKeyCommands, ANewKeyIsRegisteredWhenItsCaptureEnds) {
    EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", true}}), R"({"err":"Study runtime is not ready"})");
    for (int code : {16, 132})
        EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", code}, {"secondVk", 0}}), kUnnamed) << code;

    ASSERT_EQ(page_text("start_runtime"), kStarted);
    for (int code : {16, 132})
        EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", code}, {"secondVk", 0}}), kUnnamed) << code;
    EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", 32}, {"secondVk", 5}}),
              R"({"err":"Choose one key for the hold shortcut."})");

    // Quiz input arms the talk key whatever the session is doing.
    EXPECT_EQ(page_text("set_quiz_input", {{"active", true}}), kNull);
    EXPECT_EQ(press("F9", 2), kOnePress);

    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", true}}), kNull);
    EXPECT_TRUE(press("F9", 0).empty());
    EXPECT_EQ(page_text("rebind_hotkey", {{"firstVk", 32}, {"secondVk", 0}}), kNull);
    EXPECT_EQ(setting("hotkey_vk"), "32");
    EXPECT_EQ(setting("hotkey_vk2"), "0");
    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", false}}), kNull);
    EXPECT_EQ(press("space", 2), kOnePress);
    EXPECT_TRUE(press("F9", 0).empty());

    // The window's key events go into the same key state.
    EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", true}}), kNull);
    EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", true}}), kNull);
    EXPECT_EQ(page_text("platform_hotkey_event", {{"pressed", false}}), kNull);
    EXPECT_EQ(press("space", 2), (std::vector<HotkeyEvent>{HotkeyEvent::Pressed, HotkeyEvent::Released,
                                                           HotkeyEvent::Pressed, HotkeyEvent::Released}));

    EXPECT_EQ(page_text("set_hotkey_capture", {{"capture", true}}), kNull);
    EXPECT_TRUE(press("space", 0).empty());
}

TEST_F(BookAndKeyCommands, AKeyHeldByAnotherClientOnlyWritesOneLine) {
    ASSERT_EQ(page_text("start_runtime"), kStarted);
    auto other = input::x11::KeyGrab::open(nullptr);
    ASSERT_TRUE(other) << other.error().display();
    ASSERT_TRUE((*other)->register_shortcut("F9"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(page_text("set_quiz_input", {{"active", true}}), kNull);
    EXPECT_EQ(page_text("set_quiz_input", {{"active", true}}), kNull);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(written,
              "Mac global shortcut unavailable: Could not register the Mac global shortcut: F9 is already taken by another "
              "program\n");
    // The quiz input is on although the shortcut is not ours.
    with_session([&](SessionProbe& probe) {
        EXPECT_TRUE(probe.quiz_input());
        return 0;
    });
}

TEST_F(BookAndKeyCommands, ClosingTheMainWindowPausesTheSessionAndKeepsIt) {
    ASSERT_EQ(page_text("start_runtime"), kStarted);
    with_session([&](SessionProbe& probe) {
        auto& machine = probe.machine();
        machine.state = states::Narrating{};
        machine.turn = 5;
        machine.position = session::types::Position{1, 1, 1, 0};
        return 0;
    });

    MainWindow window;
    shell::WindowEvent close{shell::WindowEventKind::CloseRequested};
    on_main_window_event(app_, window, close);
    EXPECT_TRUE(close.prevent_close);
    EXPECT_FALSE(window.visible);
    const std::string closed = page_text("runtime_tick");
    EXPECT_TRUE(closed.ends_with(R"j({"State":"Paused(Narration)"}]})j")) << closed;

    // Shown again, narration stays paused until the learner resumes it.
    window.show();
    EXPECT_TRUE(page_text("runtime_tick").ends_with(R"j({"State":"Paused(Narration)"}]})j"));
    EXPECT_EQ(page_text("legacy_library_active"), R"({"ok":true})") << "the session is still running";
}

}  // namespace book_and_key_commands_test
