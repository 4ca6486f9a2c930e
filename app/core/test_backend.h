// Development and test builds only: a hosted backend given from outside.
// QUORINDEL_TEST_BACKEND_URL and QUORINDEL_TEST_BACKEND_KEY take the place
// of the learner's backend settings (backend_config.h);
// QUORINDEL_TEST_AUTH_WEB_URL names the web sign-in page, and
// QUORINDEL_TEST_BACKEND_CERT the PEM certificate the web view accepts for
// the backend's host (a throw-away authority's server). A Release build
// reads none of them.
#pragma once

#include <optional>
#include <string>
#include <utility>

// {URL, key}, when both are set.
std::optional<std::pair<std::string, std::string>> test_backend_variables();
// The web sign-in page, or "".
std::string test_auth_web_url();
// {host, certificate file}, when the certificate is set and the host is not empty.
std::optional<std::pair<std::string, std::string>> test_backend_certificate(const std::string& host);
