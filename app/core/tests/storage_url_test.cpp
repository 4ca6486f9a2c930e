// The signed storage URL check and the URL parser under it: which URLs may
// carry a book, and how the parser rewrites what it accepts, so that the URL
// sent is the URL checked.
#include <gtest/gtest.h>

#include "commands/cloud/storage_url.h"

namespace storage_url_test {

using commands::TransferDirection;

constexpr const char* kHost = "storage.example.test";
const std::string kOk = "ok";
const std::string kInvalid = "Invalid storage URL.";
const std::string kForeign = "Storage URL is not for this Quorindel project.";

std::string check(const std::string& url, TransferDirection direction) {
    auto parsed = commands::validate_storage_url(url, direction, kHost);
    return parsed ? kOk : parsed.error().message();
}

TEST(StorageUrl, WhichUrlsMayCarryABook) {
    const auto up = TransferDirection::Upload;
    const auto down = TransferDirection::Download;
    struct Case {
        std::string url;
        TransferDirection direction;
        const std::string& answer;
    };
    const std::string upload = "https://storage.example.test/storage/v1/object/upload/sign/study-sources/";
    const std::string download = "https://storage.example.test/storage/v1/object/sign/study-sources/";
    const Case cases[] = {
        {upload + "abc.pdf?token=t", up, kOk},
        {download + "abc.pdf.part0?token=t", down, kOk},
        {"http://storage.example.test/storage/v1/object/upload/sign/study-sources/a.pdf", up, kForeign},
        {"https://other.example.test/storage/v1/object/upload/sign/study-sources/a.pdf", up, kForeign},
        {"https://storage.example.test.evil.test/storage/v1/object/sign/study-sources/a", down, kForeign},
        {"HTTPS://STORAGE.Example.TEST/storage/v1/object/upload/sign/study-sources/a.pdf", up, kOk},
        {"https://storage.example.test:8443/storage/v1/object/sign/study-sources/a.pdf", down, kOk},
        {"https://user:pw@storage.example.test/storage/v1/object/sign/study-sources/a", down, kOk},
        // The other direction's prefix.
        {download + "a.pdf", up, kForeign},
        {upload + "a.pdf", down, kForeign},
        // Dot segments, plain and percent-encoded, climb out before the test.
        {upload + "../../../../../../other-bucket/a.pdf", up, kForeign},
        {upload + "%2e%2e/x", up, kForeign},
        {upload + "%2E%2e/%2e./.%2E/x", up, kForeign},
        {download + "sub/../a.pdf", down, kOk},
        {download + "./a.pdf", down, kOk},
        // "\" is "/", so it resolves like one.
        {"https://storage.example.test\\storage\\v1\\object\\sign\\study-sources\\a.pdf", down, kOk},
        {download + "..\\..\\x", down, kForeign},
        // Tabs and line breaks vanish; they cannot hide a dot segment.
        {download + ".\t.\n/.\r./x", down, kForeign},
        {"  " + download + "a.pdf \n", down, kOk},
        // The prefix is compared on the encoded path, case and all.
        {"https://storage.example.test/storage/v1/object/sign/Study-Sources/a.pdf", down, kForeign},
        {"https://storage.example.test/storage/v1/object/sign/study%2Dsources/a.pdf", down, kForeign},
        // What does not parse as an absolute URL.
        {"/storage/v1/object/sign/study-sources/a.pdf", down, kInvalid},
        {"storage.example.test/storage/v1/object/sign/study-sources/a.pdf", down, kInvalid},
        {"", down, kInvalid},
        {"https://", down, kInvalid},
        {"https://storage.example.test:99999/storage/v1/object/sign/study-sources/a", down, kInvalid},
        {"https://storage.example.test:44x/storage/v1/object/sign/study-sources/a", down, kInvalid},
        {"https://stor age.example.test/storage/v1/object/sign/study-sources/a", down, kInvalid},
        {"https://user@/storage/v1/object/sign/study-sources/a", down, kInvalid},
        {"https://[::1/storage/v1/object/sign/study-sources/a", down, kInvalid},
        {"https://256.0.0.1/storage/v1/object/sign/study-sources/a", down, kInvalid},
        // Other schemes parse and are refused.
        {"file:///storage/v1/object/sign/study-sources/a.pdf", down, kForeign},
        {"ftp://storage.example.test/storage/v1/object/sign/study-sources/a.pdf", down, kForeign},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.url, c.direction), c.answer) << c.url;
}

TEST(StorageUrl, TheParserSerialisesWhatItAccepts) {
    struct Case {
        const char* input;
        const char* href;
    };
    const Case cases[] = {
        {"HTTPS://Example.COM", "https://example.com/"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"https://example.com:0443/a", "https://example.com/a"},
        {"http://example.com:443/a", "http://example.com:443/a"},
        {"https:example.com/a", "https://example.com/a"},
        {"https:\\\\example.com\\a\\b", "https://example.com/a/b"},
        {"https://example.com/a/./b/../c/", "https://example.com/a/c/"},
        {"https://example.com/a/..", "https://example.com/"},
        {"https://example.com/a/%2E", "https://example.com/a/"},
        {"https://example.com/a b/\"q\"/{x}", "https://example.com/a%20b/%22q%22/%7Bx%7D"},
        {"https://example.com/%7e%zz", "https://example.com/%7e%zz"},
        {"https://example.com/caf\xC3\xA9", "https://example.com/caf%C3%A9"},
        {"https://example.com/p?a b'c#f g", "https://example.com/p?a%20b%27c#f%20g"},
        {"https://example.com?q", "https://example.com/?q"},
        {"https://a%40b:p%3A@example.com/", "https://a%40b:p%3A@example.com/"},
        {"https://u@v@example.com/", "https://u%40v@example.com/"},
        {"https://EX%41MPLE.com/", "https://example.com/"},
        {"https://0x7f.1/", "https://127.0.0.1/"},
        {"https://2130706433/", "https://127.0.0.1/"},
        {"https://0177.0.0.01/", "https://127.0.0.1/"},
        {"https://127.0.0.1./", "https://127.0.0.1/"},
        {"https://[0:0:0:0:0:0:0:1]:8443/", "https://[::1]:8443/"},
        {"https://[2001:DB8:0:0:1:0:0:1]/", "https://[2001:db8::1:0:0:1]/"},
    };
    for (const auto& c : cases) {
        auto url = commands::parse_absolute_url(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->href(), c.href) << c.input;
    }
    auto url = commands::parse_absolute_url("https://example.com/a?b#c");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->request_target(), "https://example.com/a?b");
}

// A backend on this computer may hand out http URLs for its own host.
TEST(StorageUrl, PlainHttpOnlyWhereAllowed) {
    const std::string url = "http://127.0.0.1:54321/storage/v1/object/sign/study-sources/a.pdf?token=t";
    EXPECT_FALSE(commands::validate_storage_url(url, TransferDirection::Download, "127.0.0.1"));
    EXPECT_TRUE(commands::validate_storage_url(url, TransferDirection::Download, "127.0.0.1", true));
    EXPECT_FALSE(commands::validate_storage_url(url, TransferDirection::Upload, "127.0.0.1", true));
    EXPECT_FALSE(commands::validate_storage_url(url, TransferDirection::Download, "localhost", true));
}

}  // namespace storage_url_test
