/*
 * Turns an address and a public key into a checked backend configuration or an error, and writes
 * that configuration out as a script for the page. The pair comes from the environment, a test
 * pair before the ordinary one. Both empty means no backend and is no error, while one alone is
 * refused. The result holds copies, so it does not depend on the caller's strings.
 */
#include "backend_config.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "commands/cloud/storage_url.h"
#include "common/unicode.h"
#include "test_backend.h"

namespace {

// An unset variable and one set to nothing both give empty text, which `backend_from` counts as
// not given.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool is_this_computer(std::string_view host) { return host == "127.0.0.1" || host == "[::1]" || host == "localhost"; }

}  // namespace

common::Result<std::optional<BackendConfig>> backend_from(std::string_view url, std::string_view public_key) {
    url = common::trim_unicode_whitespace(url);
    public_key = common::trim_unicode_whitespace(public_key);
    if (url.empty() && public_key.empty()) return std::optional<BackendConfig>();
    if (url.empty() || public_key.empty()) return common::fail("The backend address and its public key must both be set.");
    auto parsed = commands::parse_absolute_url(url);
    if (!parsed || parsed->host.empty() || !parsed->username.empty() || !parsed->password.empty() || parsed->query ||
        parsed->fragment)
        return common::fail("The backend address is not a URL.");
    // True only for http to a loopback name; https to localhost leaves it false.
    const bool plain_http = parsed->scheme == "http" && is_this_computer(parsed->host);
    if (parsed->scheme != "https" && !plain_http)
        return common::fail("The backend address must use https (plain http only to this computer).");
    std::string address = parsed->request_target();
    while (address.ends_with('/')) address.pop_back();
    return std::optional<BackendConfig>(BackendConfig{std::move(address), std::string(public_key), parsed->host, plain_http});
}

common::Result<std::optional<BackendConfig>> configured_backend() {
    if (auto test = test_backend_variables()) return backend_from(test->first, test->second);
    return backend_from(variable(kBackendUrlVariable), variable(kBackendKeyVariable));
}

// Object.assign lets these values win over those already set under the same names. Invalid UTF-8
// is replaced in the dump, which would otherwise throw.
std::string backend_page_script(const BackendConfig& backend, std::string_view auth_web_url) {
    nlohmann::ordered_json settings{{"SUPABASE_URL", backend.url}, {"SUPABASE_ANON_KEY", backend.public_key}};
    if (!auth_web_url.empty()) settings["AUTH_WEB_URL"] = std::string(auth_web_url);
    // The dump escapes what the values hold; the script only assigns them.
    return "window.TESSALINE_CONFIG = Object.assign(window.TESSALINE_CONFIG || {}, " +
           settings.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
}
