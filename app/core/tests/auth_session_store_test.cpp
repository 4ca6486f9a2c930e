// The backend session's storage against a real gnome-keyring on a private
// bus, and the plugin the page's client library reaches it through.
#include "auth_session_store.h"

#include <gtest/gtest.h>

#include <future>

#include "auth_storage_plugin.h"
#include "keyring_session.h"
#include "test_app.h"

namespace auth_session_store_test {

using namespace std::chrono_literals;

class SessionStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(keyring_.failure(), ""); }

    // The text the page receives for one plugin command.
    std::string page_text(const std::string& command, shell::Json args) {
        auto plugin = secure_storage_plugin();
        auto promise = std::make_shared<std::promise<std::string>>();
        auto answer = promise->get_future();
        shell::Call call{"main", "plugin:secure-storage|" + command, std::move(args), true};
        plugin->handle(app_, command, call,
                       shell::Reply::to_page([promise](std::string t) { promise->set_value(t); }));
        if (answer.wait_for(20s) != std::future_status::ready) return "(no reply)";
        return answer.get();
    }

    KeyringSession keyring_;
    TestApp app_;
};

TEST_F(SessionStore, KeysOfTheClientsStorageAreKeptReadAndRemoved) {
    const std::string session = R"({"access_token":"a.b.c","refresh_token":"r1"})";
    ASSERT_TRUE(auth_session_store::write("tessaline.auth", session));
    ASSERT_TRUE(auth_session_store::write("tessaline.auth-code-verifier", "verifier"));
    auto read = auth_session_store::read("tessaline.auth");
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(*read, session);
    EXPECT_EQ(*auth_session_store::read("tessaline.auth-code-verifier"), "verifier");

    ASSERT_TRUE(auth_session_store::write("tessaline.auth", "replaced"));
    EXPECT_EQ(*auth_session_store::read("tessaline.auth"), "replaced");
    ASSERT_TRUE(auth_session_store::remove("tessaline.auth"));
    EXPECT_EQ(*auth_session_store::read("tessaline.auth"), std::nullopt);
    EXPECT_TRUE(auth_session_store::remove("tessaline.auth")) << "no item is no error";
    EXPECT_EQ(*auth_session_store::read("tessaline.auth-code-verifier"), "verifier");
}

TEST_F(SessionStore, ThePluginAnswersThePageAndRefusesOtherKeys) {
    EXPECT_EQ(page_text("get", {{"key", "tessaline.auth"}}), R"({"ok":null})");
    EXPECT_EQ(page_text("set", {{"key", "tessaline.auth"}, {"value", "{\"x\":1}"}}), R"({"ok":null})");
    EXPECT_EQ(page_text("get", {{"key", "tessaline.auth"}}), R"({"ok":"{\"x\":1}"})");
    EXPECT_EQ(page_text("remove", {{"key", "tessaline.auth"}}), R"({"ok":null})");
    EXPECT_EQ(page_text("get", {{"key", "tessaline.auth"}}), R"({"ok":null})");
    for (const char* key : {"openai", "tessaline.authors/../x", "tessaline.aut", ""})
        EXPECT_EQ(page_text("set", {{"key", key}, {"value", "v"}}), R"({"err":"Not a sign-in storage key"})") << key;
    EXPECT_FALSE(auth_session_store::write("tessaline.auth key", "v"));
}

}  // namespace auth_session_store_test
