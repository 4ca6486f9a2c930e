// Development and test builds only: a hosted backend given from outside.
// QUORINDEL_TEST_BACKEND_URL and QUORINDEL_TEST_BACKEND_KEY (and optionally
// QUORINDEL_TEST_AUTH_WEB_URL) become the page's backend settings, put into
// `window.TESSALINE_CONFIG` before the page's own configuration runs;
// QUORINDEL_TEST_BACKEND_CERT names the PEM certificate the web view accepts
// for the backend's host (a throw-away authority's server). A Release build
// reads none of them.
#pragma once

#include <optional>
#include <string>
#include <utility>

// The page script, when both the URL and the key are set.
std::optional<std::string> test_backend_config_script();
// {host, certificate file}, when the certificate and the URL are set.
std::optional<std::pair<std::string, std::string>> test_backend_certificate();
