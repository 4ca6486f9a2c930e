// The fixture of the import, recognition and outline tests: a real library
// file in a test study session with a narration pipeline whose tutor is a
// loopback chat server, and a shell that records the events it is asked to
// send. Background tasks the import starts hold the pipeline; the fixture
// waits for them to end before the folder goes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "library_session.h"
#include "llmtest/chat_server.h"
#include "narration/narration.h"
#include "temp_folder.h"
#include "test_app.h"

// A shell that keeps every event sent to it.
class EventLog : public TestApp {
public:
    struct Event {
        std::string name;
        std::string payload;
        bool operator==(const Event&) const = default;
    };

    void emit(const std::string& event, const shell::JsonText& payload) override {
        {
            std::lock_guard lock(mutex_);
            events_.push_back({event, payload.text()});
        }
        arrived_.notify_all();
    }
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<Event> named(const std::string& name) {
        std::vector<Event> found;
        for (auto& event : events())
            if (event.name == name) found.push_back(event);
        return found;
    }
    // "name payload" lines, for failure messages.
    std::string dump() {
        std::string text;
        for (auto& event : events()) text += event.name + " " + event.payload + "\n";
        return text;
    }
    // True once this event has arrived (within the time limit).
    bool wait_for(const Event& expected, std::chrono::seconds limit = std::chrono::seconds(90)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return std::ranges::find(events_, expected) != events_.end(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Event> events_;
};

class ImportTest : public ::testing::Test {
protected:
    TempFolder dir;
    std::filesystem::path database = dir.path() / "study.sqlite3";
    llmtest::ChatServer server;
    std::shared_ptr<llm::Client> tutor = std::make_shared<llm::Client>(
        llm::Config{.base_url = server.base_url(), .api_key = "test-key", .model = "test-model", .reasoning_effort = "none"});
    std::shared_ptr<runtime::narration::Narration> narration =
        std::make_shared<runtime::narration::Narration>(nullptr, nullptr, tutor, dir.path() / "audio");
    EventLog app;
    AppState app_state;
    ModelsState models;
    commands::Env env{&app, &app_state, &models};
    LibrarySession* session = nullptr;

    void SetUp() override {
        auto owned = std::make_unique<LibrarySession>(database, tutor);
        owned->pipeline = narration;
        session = owned.get();
        app_state.runtime.lock().session() = std::move(owned);
    }

    void TearDown() override {
        app_state.runtime.lock().session().reset();
        session = nullptr;
        wait_for_background_tasks();
    }

    // Every background task holds a reference to the pipeline until it ends.
    void wait_for_background_tasks() {
        const long held_here = session ? 2 : 1;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (narration.use_count() > held_here && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(narration.use_count(), held_here) << "a background task is still running";
    }

    store::Store& store() { return session->store(); }

    // The reply as JSON, or "error: {text}".
    commands::Json call(std::string name, commands::Json args = commands::Json::object()) {
        return test_support::reply_json(env, std::move(name), std::move(args), test_support::kRecognitionLimit);
    }
    commands::Json import(const std::filesystem::path& path) { return call("import_document", {{"path", path.string()}}); }
    std::optional<std::string> setting(const std::string& key) { return store().setting(key).value(); }
};
