#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app.h"
#include "app_context.h"
#include "common/child_process.h"
#include "fixtures/temp_dir.h"
#include "model_path.h"

namespace fs = std::filesystem;

namespace app_test {

TEST(AppContext, FixedSettingsOfTheProgram) {
    auto context = build_app_context(program_front_end());
    const auto& shell = context.shell;
    EXPECT_EQ(shell.product_name, "Quorindel");
    EXPECT_EQ(shell.version, "0.1.77");
    EXPECT_EQ(shell.identifier, "com.tessaline.app");
    ASSERT_EQ(shell.windows.size(), 1u);
    const auto& main = shell.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.title, "Quorindel");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(std::tie(main.width, main.height, main.min_width, main.min_height), std::tuple(1080, 760, 820, 620));
    EXPECT_TRUE(main.resizable && main.visible && main.decorations);
    EXPECT_FALSE(main.maximized || main.drag_drop || main.incognito);
    EXPECT_EQ(shell.plugins["deep-link"]["desktop"]["schemes"], shell::Json::array({"tessaline"}));
    EXPECT_EQ(shell.plugins["updater"]["windows"]["installMode"], "passive");
    EXPECT_EQ(context.package.name, "Quorindel");
    EXPECT_EQ(context.package.package_name, "tessaline-app");
    EXPECT_EQ(std::tie(context.package.version.major, context.package.version.minor, context.package.version.patch),
              std::tuple(0, 1, 77));
    EXPECT_EQ(context.bundle_icons.front(), "icons/32x32.png");
    ASSERT_TRUE(shell.default_icon);
    EXPECT_EQ(shell.default_icon->width, 32);
    EXPECT_EQ(shell.default_icon->rgba.size(), 4096u);

    ASSERT_TRUE(shell.assets);
    EXPECT_TRUE(shell.assets->get("/index.html"));
    for (const char* missing : {"index.html", "/INDEX.HTML", "/assets/", "/"}) EXPECT_FALSE(shell.assets->get(missing)) << missing;
}

TEST(AppContext, PagesRunOnlyTheProgramsOwnScripts) {
    auto context = build_app_context(program_front_end());
    EXPECT_EQ(context.shell.content_security_policy, "script-src 'self'; object-src 'none'; base-uri 'none'");
    EXPECT_FALSE(context.shell.automation) << "automation is asked for on the command line only";
}

TEST(AppContext, ContentTypes) {
    struct Case {
        const char* path;
        const char* type;
    };
    for (auto [path, type] : {Case{"/index.html", "text/html"}, Case{"/app.js", "text/javascript"},
                              Case{"/style.css", "text/css"}, Case{"/assets/diagrams/manifest.json", "application/json"},
                              Case{"/assets/logo-mark.WEBP", "image/webp"}, Case{"/assets/diagrams/eye.svg", "image/svg+xml"},
                              Case{"/vendor/three/LICENSE", "application/octet-stream"}})
        EXPECT_EQ(shell::content_type_for(path), type) << path;
}

TEST(TestFlags, OnlyAWholeArgumentCounts) {
    using Args = std::vector<std::string>;
    EXPECT_TRUE(has_test_auto_update_flag(Args{"app", "x", "--test-auto-update"}));
    EXPECT_TRUE(has_test_report_version_flag(Args{"app", "--test-report-version", "--test-auto-update"}));
    for (const Args& args : {Args{"app"}, Args{"app", "--test-auto-update=1"}, Args{"app", "--TEST-AUTO-UPDATE"},
                             Args{"app", "x--test-auto-update"}, Args{"app", "--test-auto-update "}}) {
        EXPECT_FALSE(has_test_auto_update_flag(args)) << args.back();
        EXPECT_FALSE(has_test_report_version_flag(args)) << args.back();
    }
#ifndef NDEBUG
    // A debug build honours "--automation"; a Release build never does.
    EXPECT_TRUE(has_automation_flag(Args{"app", "--automation"}));
#endif
    for (const Args& args : {Args{"app"}, Args{"app", "--automation=1"}, Args{"app", "x--automation"}})
        EXPECT_FALSE(has_automation_flag(args)) << args.back();
}

class ModelPath : public ::testing::Test {
protected:
    void SetUp() override {
        root = scratch.path();
        base = root / "data";
        fs::create_directories(base / "models");
    }
    void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }
    test_support::TempDir scratch{"qd-models"};
    fs::path root, base;
};

TEST_F(ModelPath, OnlyTrustedFoldersAreSearched) {
    touch(base / "models/silero_vad.onnx");
    EXPECT_EQ(resolve_model_path("models/silero_vad.onnx", base), base / "models/silero_vad.onnx");
    fs::create_directories(base / "models/morvane");
    EXPECT_EQ(resolve_model_path("models/morvane", base), base / "models/morvane");

    // A file in the working folder or in folders above the program is not picked up.
    auto old_cwd = fs::current_path();
    fs::create_directories(root / "cwd");
    fs::current_path(root / "cwd");
    touch(root / "cwd/models/planted.onnx");
    EXPECT_EQ(resolve_model_path("models/planted.onnx", base), fs::path("models/planted.onnx"));
    fs::current_path(old_cwd);

    // Missing: the relative path unchanged.
    auto missing = resolve_model_path("models/whisper-multilingual", base);
    EXPECT_EQ(missing, fs::path("models/whisper-multilingual"));
    EXPECT_FALSE(missing.is_absolute());

    // A link to nothing is not a model.
    fs::create_symlink(root / "nowhere", base / "models/dangling.onnx");
    EXPECT_EQ(resolve_model_path("models/dangling.onnx", base), fs::path("models/dangling.onnx"));

    // The application data folder comes first, before the development folder.
    auto folders = model_search_folders(base);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), base);
}

TEST_F(ModelPath, InferenceLibraryMustBeARegularFile) {
    // Without one in the models folder, only a development build's own dependency copy may serve.
    auto dev = development_inference_library();
    std::error_code ec;
    bool dev_present = dev && fs::is_regular_file(*dev, ec);
    auto expect_fallback = [&](const common::Result<fs::path>& found) {
        if (dev_present) {
            EXPECT_EQ(found.value(), *dev);
        } else {
            ASSERT_FALSE(found);
            EXPECT_EQ(found.error().display(),
                      "The voice runtime is not installed for this computer. Complete voice setup and try again.");
        }
    };
    expect_fallback(locate_inference_library(base));
    fs::create_directories(base / kInferenceLibrary);  // a folder is not a library
    expect_fallback(locate_inference_library(base));
    fs::remove(base / kInferenceLibrary);
    touch(base / kInferenceLibrary);
    EXPECT_EQ(locate_inference_library(base).value(), base / kInferenceLibrary);
}

TEST(DesktopEntry, DeclaresTheUrlScheme) {
    fs::path entry = fs::path(QD_SOURCE_DIR) / "app/core/tessaline-app.desktop";
    std::ifstream in(entry);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("MimeType=x-scheme-handler/tessaline;"), std::string::npos);
    EXPECT_NE(text.find("Exec=tessaline-app %u"), std::string::npos);
    std::string command = "desktop-file-validate " + entry.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace app_test

namespace app_test {

// Runs the program without a display, in folders of its own under `root`,
// and returns its exit status (-1 when it did not exit by itself within two
// minutes) and standard error.
std::pair<int, std::string> run_without_display(const fs::path& root, const char* argument = nullptr) {
    common::ChildCommand command{TESSALINE_APP,
                                 argument ? std::vector<std::string>{argument} : std::vector<std::string>{},
                                 {{"XDG_RUNTIME_DIR", (root / "runtime").string()},
                                  {"HOME", root.string()},
                                  {"XDG_DATA_HOME", (root / "data").string()},
                                  {"XDG_CACHE_HOME", (root / "cache").string()}},
                                 {"DISPLAY", "WAYLAND_DISPLAY"}};
    auto child = common::spawn_child(command);
    if (!child) return {-1, child.error().display()};
    auto run = child->finish_within(std::chrono::minutes(2));
    if (!run) return {-1, run.error().display()};
    if (run->timed_out || run->status.signal != 0) return {-1, run->err.bytes};
    return {run->status.code, run->err.bytes};
}

// The private runtime folder the program's hand-over socket lives in.
void make_runtime_folder(const fs::path& root) {
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

TEST(Start, WithoutADisplayTheProgramStopsWith101) {
    test_support::TempDir scratch("qd-start");
    make_runtime_folder(scratch.path());
    auto [status, text] = run_without_display(scratch.path());
    EXPECT_EQ(status, 101);
    EXPECT_NE(text.find("failed to run Tessaline: cannot open the display"), std::string::npos) << text;
}

TEST(Start, ASecondLaunchTheRunningProgramDoesNotTakeFailsAndSaysSo) {
    test_support::TempDir scratch("qd-start");
    const fs::path& root = scratch.path();
    make_runtime_folder(root);
    // An instance that reads the hand-over and closes without its "ok".
    int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (root / "runtime" / "com_tessaline_app_si.sock").c_str());
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    std::thread instance([server] {
        int client = ::accept(server, nullptr, nullptr);
        char chunk[4096];
        while (::recv(client, chunk, sizeof chunk, 0) > 0) {
        }
        ::close(client);
    });
    auto [status, text] = run_without_display(root, "tessaline://open?book=3");
    instance.join();
    ::close(server);
    EXPECT_EQ(status, 1);
    EXPECT_NE(text.find("The running Quorindel did not take the request"), std::string::npos) << text;
}

}  // namespace app_test
