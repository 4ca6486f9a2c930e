/*
 * Reads the test settings from the environment when QUORINDEL_TEST_BACKEND is defined; without it
 * the public functions give empty answers and look at no variable.
 */
#include "test_backend.h"

#include <cstdlib>

namespace {

// Unset and empty both come back as "", so callers need one check for either. Without the macro
// nothing calls this, hence the attribute.
[[maybe_unused]] std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::optional<std::pair<std::string, std::string>> test_backend_variables() {
#ifdef QUORINDEL_TEST_BACKEND
    std::string url = variable("QUORINDEL_TEST_BACKEND_URL");
    std::string key = variable("QUORINDEL_TEST_BACKEND_KEY");
    if (url.empty() || key.empty()) return std::nullopt;
    return std::make_pair(std::move(url), std::move(key));
#else
    return std::nullopt;
#endif
}

std::string test_auth_web_url() {
#ifdef QUORINDEL_TEST_BACKEND
    return variable("QUORINDEL_TEST_AUTH_WEB_URL");
#else
    return {};
#endif
}

std::optional<std::pair<std::string, std::string>> test_backend_certificate([[maybe_unused]] const std::string& host) {
#ifdef QUORINDEL_TEST_BACKEND
    std::string certificate = variable("QUORINDEL_TEST_BACKEND_CERT");
    if (certificate.empty() || host.empty()) return std::nullopt;
    return std::make_pair(host, certificate);
#else
    return std::nullopt;
#endif
}
