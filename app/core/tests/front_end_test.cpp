/*
 * Compares files embedded in the program with the same files on disk, then checks which plugin
 * commands and URLs a page may use. The embedded side is read through EmbeddedFiles over a fixture
 * table, and once through the context that build_app_context assembles for the real front end.
 * That context also supplies the authority function, which a table of calls probes by command
 * name, window and origin. Expected script hashes come from outside tools, so the tests need a
 * shell with openssl and base64.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app_context.h"
#include "front_end/embedded_files.h"
#include "permissions.h"
#include "shell/plugins.h"

namespace front_end {
const FileTable& fixture_files();
}

namespace fs = std::filesystem;

namespace front_end_test {

const fs::path kFixture = fs::path(QD_SOURCE_DIR) / "app/core/tests/fixtures/front_end";

// Binary mode keeps line endings as they are, so the result can be compared byte for byte. A file
// that cannot be opened reads as an empty string, not as an error.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The source hash of a file as the openssl tool computes it.
std::string script_hash(const fs::path& file) {
    // -w0 keeps base64 from wrapping its output or ending it with a newline, so the text can go
    // straight between the quotes below.
    std::string command = "openssl dgst -sha256 -binary '" + file.string() + "' | base64 -w0";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[128];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
    // The single quotes belong to the value, as in a Content-Security-Policy source.
    return "'sha256-" + out + "'";
}

TEST(EmbeddedFiles, EveryFileComesBackWhole) {
    front_end::EmbeddedFiles files(front_end::fixture_files());
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kFixture)) {
        if (!entry.is_regular_file()) continue;
        ++count;
        // Keys are rooted at the fixture folder and use forward slashes: vendor/lib.js inside it
        // becomes "/vendor/lib.js".
        std::string key = "/" + fs::relative(entry.path(), kFixture).generic_string();
        auto bytes = files.get(key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, read_file(entry.path())) << key;
    }
    // The loop shows that each file on disk is in the table; equal counts show that the table
    // holds nothing more.
    EXPECT_EQ(files.entries().size(), count);
    // An empty file must be told apart from a missing one, so the answer is a present, empty
    // string and not nullopt.
    EXPECT_EQ(files.get("/assets/empty.txt"), std::optional<std::string>(""));
}

TEST(EmbeddedFiles, OnlyExactKeys) {
    front_end::EmbeddedFiles files(front_end::fixture_files());
    // A lookup must not fold case, resolve dots or doubled slashes, or map a folder to its index
    // page.
    for (const char* key : {"index.html", "/INDEX.HTML", "/Index.html", "/assets/", "/assets", "/", "", "/index.html/",
                            "//index.html", "/./index.html", "/assets/../index.html"})
        EXPECT_FALSE(files.get(key)) << key;
}

TEST(EmbeddedFiles, ScriptHashesCoverThePageScripts) {
    front_end::EmbeddedFiles files(front_end::fixture_files());
    auto hashes = files.script_hashes();
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    std::vector<std::string> expected{script_hash(kFixture / "app.js"),
                                      script_hash(kFixture / "vendor/lib.js")};
    // Hash order does not follow file name order, so the expected list is sorted before the two
    // are compared.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(std::vector<std::string>(hashes.begin(), hashes.end()), expected);
    auto test_script = script_hash(kFixture / "tests/page.test.js");
    EXPECT_EQ(std::find(hashes.begin(), hashes.end(), test_script), hashes.end());
}

TEST(EmbeddedFiles, ABrokenStreamGivesNothing) {
    static const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01, 0x02, 0x03};
    // Both keys are in this table, so an empty answer comes from the data behind the entry and not
    // from a failed lookup.
    static const front_end::Entry entries[] = {{"/a.txt", 0, sizeof garbage, 5}, {"/b.txt", 0, 0, 5}};
    static const front_end::FileTable table{entries, garbage, {}};
    front_end::EmbeddedFiles files(table);
    EXPECT_FALSE(files.get("/a.txt"));
    EXPECT_FALSE(files.get("/b.txt"));
}

TEST(EmbeddedFiles, TheProgramCarriesItsFrontEnd) {
    auto context = build_app_context(program_front_end());
    ASSERT_TRUE(context.shell.assets);
    auto page = context.shell.assets->get("/index.html");
    ASSERT_TRUE(page);
    // The page is read from the source tree at run time, so this fails when the embedded copy is
    // older than the file.
    EXPECT_EQ(*page, read_file(fs::path(QD_SOURCE_DIR) / "app/ui/index.html"));
    EXPECT_TRUE(context.shell.assets->get("/app.js"));
}

TEST(Permissions, TheAllowList) {
    auto allowed = permissions::allowed_commands();
    // Adding or removing an allowed command means changing this count as well.
    EXPECT_EQ(allowed.size(), 106u);
    EXPECT_TRUE(std::is_sorted(allowed.begin(), allowed.end()));
    // In a sorted list equal keys stand side by side, so comparing neighbours finds any duplicate.
    EXPECT_TRUE(std::adjacent_find(allowed.begin(), allowed.end()) == allowed.end());
    for (auto key : allowed) {
        EXPECT_TRUE(key.starts_with("plugin:")) << key;
        EXPECT_FALSE(key.starts_with("plugin:global-shortcut|")) << key;
    }
    // With no denied entries, a refusal in the next test cannot come from this list.
    EXPECT_TRUE(permissions::denied_commands().empty());
}

TEST(Permissions, TheAuthorityChecksNameWindowAndOrigin) {
    auto context = build_app_context(program_front_end());
    ASSERT_TRUE(context.shell.authority);
    struct Case {
        const char* name;
        const char* window;
        bool local;
        bool allowed;
    };
    // Refused commands stand beside permitted ones of the same plugin, such as exit beside
    // restart, so a rule that let a whole plugin through would fail. The capital letter and the
    // trailing space show that names must match exactly.
    const Case cases[] = {
        {"plugin:process|restart", "main", true, true},
        {"plugin:process|exit", "main", true, false},
        {"plugin:dialog|message", "main", true, true},
        {"plugin:dialog|open", "main", true, true},
        {"plugin:deep-link|get_current", "main", true, true},
        {"plugin:deep-link|register", "main", true, false},
        {"plugin:deep-link|unregister", "main", true, false},
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:opener|open_path", "main", true, false},
        {"plugin:updater|download_and_install", "main", true, true},
        {"plugin:global-shortcut|register", "main", true, false},
        {"plugin:global-shortcut|unregister_all", "main", true, false},
        {"plugin:window|title", "main", true, true},
        {"plugin:window|set_title", "main", true, false},
        {"plugin:window|close", "main", true, false},
        {"plugin:window|hide", "main", true, false},
        {"plugin:window|set_size", "main", true, false},
        {"plugin:webview|set_webview_size", "main", true, false},
        {"plugin:event|listen", "main", true, true},
        {"plugin:Event|listen", "main", true, false},
        {"plugin:event|listen ", "main", true, false},
        // Another window, or a page not served from the program's files, gets nothing.
        {"plugin:event|listen", "second", true, false},
        {"plugin:event|listen", "main2", true, false},
        {"plugin:event|listen", "main", false, false},
        {"plugin:process|restart", "main", false, false},
    };
    for (const auto& c : cases) {
        auto verdict = context.shell.authority(shell::Call{c.window, c.name, shell::Json::object(), c.local});
        EXPECT_EQ(verdict.has_value(), c.allowed) << c.name << " " << c.window << " " << c.local;
        // The message names only the command, so a wrong window or origin reads the same as a
        // command that is not on the list.
        if (!verdict) {
            EXPECT_EQ(verdict.error().display(), std::string("Command ") + c.name + " not allowed by ACL");
        }
    }
}

TEST(Permissions, TheOpenerScope) {
    auto scopes = permissions::plugin_scopes();
    for (const char* url : {"https://example.org/a?b", "http://127.0.0.1:8080/", "mailto:someone@example.org", "tel:+123"})
        EXPECT_TRUE(shell::plugins::url_in_opener_scope(scopes, url)) << url;
    for (const char* url : {"file:///etc/passwd", "tessaline://auth-callback", "javascript:alert(1)", "HTTPS://x", "ftp://x",
                            " https://x", ""})
        EXPECT_FALSE(shell::plugins::url_in_opener_scope(scopes, url)) << url;
    // An empty scope object permits nothing, so a lost scope closes the opener instead of opening
    // it to every URL.
    EXPECT_FALSE(shell::plugins::url_in_opener_scope(shell::Json::object(), "https://example.org"));
}

}  // namespace front_end_test
