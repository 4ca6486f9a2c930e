// The saved API key against a real gnome-keyring on a private bus, and the
// commands that save, look for and forget it.
#include "api_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "app_state.h"
#include "commands/command_call.h"
#include "commands/common/dispatcher.h"
#include "key_session.h"
#include "keyring_session.h"
#include "temp_folder.h"

namespace api_key_test {

using namespace std::chrono_literals;

class SavedKey : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(keyring_.failure(), ""); }

    // The text the page receives for one command.
    std::string page_text(const std::string& name, commands::Json args = commands::Json::object()) {
        return test_support::page_text({nullptr, &state_, &models_}, name, std::move(args));
    }
    static std::optional<std::string> stored() {
        auto entry = api_key_entry();
        EXPECT_TRUE(entry) << entry.error().display();
        auto password = entry->password();
        EXPECT_TRUE(password) << password.error().display();
        return password ? *password : std::nullopt;
    }

    KeyringSession keyring_;
    TempFolder folder_;
    AppState state_;
    ModelsState models_;
};

TEST_F(SavedKey, SavedTrimmedWinsOverTheEnvironmentAndIsForgottenForTheRun) {
    setenv("OPENAI_API_KEY", "  sk-from-environment \n", 1);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(load_api_key(), "sk-from-environment");

    EXPECT_EQ(page_text("save_api_key", {{"apiKey", " \t sk-saved-one  \n"}}), R"({"ok":null})");
    EXPECT_EQ(stored(), "sk-saved-one");
    EXPECT_EQ(load_api_key(), "sk-saved-one");

    // A blank key is refused and the saved one stays.
    EXPECT_EQ(page_text("save_api_key", {{"apiKey", " \u3000\t "}}), R"({"err":"Enter an API key first."})");
    EXPECT_EQ(stored(), "sk-saved-one");

    // Saving again replaces the one item.
    EXPECT_EQ(page_text("save_api_key", {{"apiKey", "sk-saved-two"}}), R"({"ok":null})");
    EXPECT_EQ(load_api_key(), "sk-saved-two");

    // Forgetting ends the session first, and may be done twice.
    std::atomic<bool> dropped{false};
    state_.runtime.lock().session() = std::make_unique<KeySession>(folder_.path() / "study.sqlite3", &dropped);
    EXPECT_EQ(page_text("forget_saved_key"), R"({"ok":null})");
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(state_.runtime.lock());
    EXPECT_EQ(page_text("forget_saved_key"), R"({"ok":null})");
    EXPECT_EQ(stored(), std::nullopt);

    // The environment's key does not come back in this run, though the
    // variable is left as it was.
    EXPECT_EQ(load_api_key(), "");
    EXPECT_STREQ(std::getenv("OPENAI_API_KEY"), "  sk-from-environment \n");

    // A key saved after forgetting counts again.
    EXPECT_EQ(page_text("save_api_key", {{"apiKey", "sk-saved-three"}}), R"({"ok":null})");
    EXPECT_EQ(load_api_key(), "sk-saved-three");
}

TEST_F(SavedKey, TheEnvironmentCountsOnlyAsTrimmedText) {
    const std::pair<const char*, const char*> cases[] = {
        {" sk-env ", "sk-env"}, {" \t\n ", ""}, {"", ""}, {"sk-\xff", ""}, {nullptr, ""},
    };
    for (const auto& [value, expected] : cases) {
        if (value) setenv("OPENAI_API_KEY", value, 1);
        else unsetenv("OPENAI_API_KEY");
        EXPECT_EQ(load_api_key(), expected) << (value ? value : "(unset)");
    }
    // A saved secret of white space only is no key either.
    ASSERT_TRUE(api_key_entry()->set_password("   "));
    setenv("OPENAI_API_KEY", "sk-env", 1);
    EXPECT_EQ(load_api_key(), "sk-env");
}

TEST_F(SavedKey, HasSavedKeyAnswersWhetherASessionWouldHaveAKey) {
    constexpr const char* kYes = R"({"ok":true})";
    constexpr const char* kNo = R"({"ok":false})";
    const std::pair<const char*, const char*> environment[] = {
        {nullptr, kNo}, {"", kNo}, {" \t\n ", kNo}, {" sk-env ", kYes},
    };
    for (const auto& [value, expected] : environment) {
        if (value) setenv("OPENAI_API_KEY", value, 1);
        else unsetenv("OPENAI_API_KEY");
        EXPECT_EQ(page_text("has_saved_key"), expected) << (value ? value : "(unset)");
    }

    unsetenv("OPENAI_API_KEY");
    EXPECT_EQ(page_text("save_api_key", {{"apiKey", "sk-saved"}}), R"({"ok":null})");
    EXPECT_EQ(page_text("has_saved_key"), kYes);
    // After forgetting, the environment's key no longer counts either.
    setenv("OPENAI_API_KEY", "sk-env", 1);
    EXPECT_EQ(page_text("forget_saved_key"), R"({"ok":null})");
    EXPECT_EQ(page_text("has_saved_key"), kNo);
}

TEST(SavedKeyWithoutAStore, ReadingFallsBackAndWritingFailsWithoutTheKey) {
    unsetenv("DISPLAY");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qd-bus", 1);
    setenv("OPENAI_API_KEY", "sk-from-environment", 1);
    EXPECT_EQ(load_api_key(), "sk-from-environment");

    auto saved = save_api_key("sk-very-secret-key");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().display().starts_with("Could not reach the secure credential store: "))
        << saved.error().display();
    EXPECT_EQ(saved.error().display().find("sk-very-secret-key"), std::string::npos);

    auto forgotten = forget_api_key(kForgetKeyFailure);
    ASSERT_FALSE(forgotten);
    EXPECT_TRUE(forgotten.error().display().starts_with("Could not reach the secure credential store: "));
    // A failed forget leaves the environment's key in use.
    EXPECT_EQ(load_api_key(), "sk-from-environment");
}

}  // namespace api_key_test
