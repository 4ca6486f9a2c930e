// A real study session started and driven through the commands: the
// stand-in voice and recogniser, the real Silero model and ONNX Runtime
// linked into the models folder of a temporary application data folder, a
// private PulseAudio server with a null sink, and a private secret store.
// The program's `AppState` is managed by the shell, as at program start, so
// the global shortcut's handler finds the same session the commands see.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "app_state.h"
#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "fixtures/pulse_server.h"
#include "fixtures/temp_dir.h"
#include "keyring_session.h"
#include "models/model_dir.h"
#include "test_app.h"

// The program as the commands see it, with its data folder under a
// temporary XDG_DATA_HOME.
class DataFolderApp : public TestApp {
public:
    DataFolderApp() {
        auto context = std::make_shared<shell::Context>();
        context->identifier = "tessaline-test";
        context_ = std::move(context);
    }
};

// The models folder's files, made once for the whole program.
struct StandInModels {
    StandInModels() : voices("components/tts/tests/make_voice_models.py"), recogniser("qd-recogniser") {
        const std::string command = fmt::format("/usr/bin/python3 {}/components/stt/tests/make_standin.py {} what is evaporation",
                                                QD_SOURCE_DIR, recogniser.path().string());
        made = voices.made() && std::system(command.c_str()) == 0;
    }
    // Links every model under <data>/models as the downloads would lie.
    void link_into(const std::filesystem::path& data) const {
        namespace fs = std::filesystem;
        auto link = [&](const fs::path& target, const std::string& relative) {
            fs::create_directories((data / "models" / relative).parent_path());
            fs::create_symlink(target, data / "models" / relative);
        };
        link(voices.file("voice") / "morvane_int8.onnx", "morvane/morvane_int8.onnx");
        link(QD_SILERO_VAD_MODEL, "silero_vad.onnx");
        link(QD_ONNXRUNTIME_LIBRARY, "onnxruntime-1.24.4/libonnxruntime.so");
        for (const auto& entry : fs::directory_iterator(recogniser.path()))
            link(entry.path(), "whisper-multilingual/" + entry.path().filename().string());
    }

    test_support::ModelDir voices;
    test_support::TempDir recogniser;
    bool made = false;
};

class RuntimeCommands : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        models_ = new StandInModels();
        keyring_ = new KeyringSession();
        pulse_ = new test_support::PulseServer();
    }
    static void TearDownTestSuite() {
        delete pulse_;
        delete keyring_;
        delete models_;
    }

    void SetUp() override {
        ASSERT_TRUE(models_->made);
        ASSERT_EQ(keyring_->failure(), "");
        setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        unsetenv("OPENAI_API_KEY");
        data_ = app_.data_dir();
        models_->link_into(data_);
    }
    void TearDown() override { page_text("stop_runtime"); }

    // The text the page receives for one command.
    std::string page_text(const std::string& name, commands::Json args = commands::Json::object()) {
        return test_support::page_text({&app_, &state_, &models_state_}, name, std::move(args),
                                       test_support::kStudyRuntimeLimit);
    }
    std::string start(const std::string& account) { return page_text("start_runtime", {{"accountId", account}}); }
    std::string legacy_active() { return page_text("legacy_library_active"); }

    static std::string read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    static inline StandInModels* models_ = nullptr;
    static inline KeyringSession* keyring_ = nullptr;
    static inline test_support::PulseServer* pulse_ = nullptr;
    test_support::TempDir home_{"qd-data-home"};
    DataFolderApp app_;
    AppState& state_ = app_.manage(std::make_unique<AppState>());
    ModelsState models_state_;
    std::filesystem::path data_;
};
