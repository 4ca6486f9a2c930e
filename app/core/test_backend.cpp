#include "test_backend.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// "https://127.0.0.1:8443/x" → "127.0.0.1".
std::string host_of(const std::string& url) {
    auto start = url.find("://");
    if (start == std::string::npos) return {};
    start += 3;
    auto end = url.find_first_of(":/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

std::optional<std::string> test_backend_config_script() {
#ifdef QUORINDEL_TEST_BACKEND
    std::string url = variable("QUORINDEL_TEST_BACKEND_URL");
    std::string key = variable("QUORINDEL_TEST_BACKEND_KEY");
    if (url.empty() || key.empty()) return std::nullopt;
    nlohmann::ordered_json settings{{"SUPABASE_URL", url}, {"SUPABASE_ANON_KEY", key}};
    std::string web = variable("QUORINDEL_TEST_AUTH_WEB_URL");
    if (!web.empty()) settings["AUTH_WEB_URL"] = web;
    // The dump escapes what the values hold; the script only assigns them.
    return "window.TESSALINE_CONFIG = Object.assign(window.TESSALINE_CONFIG || {}, " +
           settings.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
#else
    return std::nullopt;
#endif
}

std::optional<std::pair<std::string, std::string>> test_backend_certificate() {
#ifdef QUORINDEL_TEST_BACKEND
    std::string certificate = variable("QUORINDEL_TEST_BACKEND_CERT");
    std::string host = host_of(variable("QUORINDEL_TEST_BACKEND_URL"));
    if (certificate.empty() || host.empty()) return std::nullopt;
    return std::make_pair(host, certificate);
#else
    return std::nullopt;
#endif
}
