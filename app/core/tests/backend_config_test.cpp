// Which hosted backend a run takes from its environment, what the page is
// given of it, and where the tutor gateway then leads.
#include "backend_config.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/study/runtime_config.h"

namespace backend_config_test {

struct Variables {
    Variables() {
        for (const char* name : {"QUORINDEL_BACKEND_URL", "QUORINDEL_BACKEND_KEY", "QUORINDEL_TEST_BACKEND_URL",
                                 "QUORINDEL_TEST_BACKEND_KEY"})
            unsetenv(name);
    }
};

std::string outcome(const common::Result<std::optional<BackendConfig>>& backend) {
    if (!backend) return "error: " + backend.error().display();
    if (!*backend) return "none";
    return (*backend)->url + ((*backend)->plain_http ? " (http)" : "") + " @" + (*backend)->host;
}

TEST(BackendConfig, WhichAddressesAreTaken) {
    const std::string kMissing = "error: The backend address and its public key must both be set.";
    const std::string kNotUrl = "error: The backend address is not a URL.";
    const std::string kNotHttps = "error: The backend address must use https (plain http only to this computer).";
    struct Case {
        const char* url;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"", "", "none"},
        {"  ", " \n", "none"},
        {"https://study.example.org", "", kMissing},
        {"", "public-key", kMissing},
        {"https://study.example.org", "public-key", "https://study.example.org @study.example.org"},
        {" HTTPS://Study.Example.org:8443/base// ", "k", "https://study.example.org:8443/base @study.example.org"},
        {"http://127.0.0.1:54321/", "k", "http://127.0.0.1:54321 (http) @127.0.0.1"},
        {"http://localhost:8000", "k", "http://localhost:8000 (http) @localhost"},
        {"http://[::1]:8000", "k", "http://[::1]:8000 (http) @[::1]"},
        {"http://study.example.org", "k", kNotHttps},
        {"http://127.0.0.1.example.org", "k", kNotHttps},
        {"ftp://study.example.org", "k", kNotHttps},
        {"study.example.org", "k", kNotUrl},
        {"https://user:secret@study.example.org", "k", kNotUrl},
        {"https://study.example.org/?x=1", "k", kNotUrl},
        {"https://study.example.org/#top", "k", kNotUrl},
        {"file:///etc/passwd", "k", kNotUrl},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(backend_from(c.url, c.key)), c.expected) << c.url;
}

TEST(BackendConfig, ThePageGetsTheValuesAsData) {
    auto backend = backend_from("https://study.example.org", " key\"});alert(1);// ");
    ASSERT_TRUE(backend && *backend);
    EXPECT_EQ(backend_page_script(**backend),
              R"(window.TESSALINE_CONFIG = Object.assign(window.TESSALINE_CONFIG || {}, )"
              R"({"SUPABASE_URL":"https://study.example.org","SUPABASE_ANON_KEY":"key\"});alert(1);//"});)");
    EXPECT_TRUE(backend_page_script(**backend, "https://study.example.org/web")
                    .ends_with(R"("AUTH_WEB_URL":"https://study.example.org/web"});)"));
}

TEST(BackendConfig, TheEnvironmentNamesTheBackendForTheGatewayAndStorage) {
    Variables clean;
    EXPECT_EQ(outcome(configured_backend()), "none");
    EXPECT_EQ(commands::tutor_gateway_url(), "https://backend.tessaline.app/functions/v1/tutor");

    setenv("QUORINDEL_BACKEND_URL", "https://study.example.org/", 1);
    EXPECT_EQ(outcome(configured_backend()), "error: The backend address and its public key must both be set.");
    EXPECT_EQ(commands::tutor_gateway_url(), "https://backend.tessaline.app/functions/v1/tutor");
    setenv("QUORINDEL_BACKEND_KEY", "public-key", 1);
    EXPECT_EQ(outcome(configured_backend()), "https://study.example.org @study.example.org");
    EXPECT_EQ(commands::tutor_gateway_url(), "https://study.example.org/functions/v1/tutor");

    // A test build's own backend comes first.
    setenv("QUORINDEL_TEST_BACKEND_URL", "http://127.0.0.1:9/", 1);
    setenv("QUORINDEL_TEST_BACKEND_KEY", "test-key", 1);
    EXPECT_EQ(outcome(configured_backend()), "http://127.0.0.1:9 (http) @127.0.0.1");
    EXPECT_EQ(commands::tutor_gateway_url(), "http://127.0.0.1:9/functions/v1/tutor");
}

}  // namespace backend_config_test
