// The hosted backend this run signs in to and syncs with, when one is
// configured: QUORINDEL_BACKEND_URL (its address) and QUORINDEL_BACKEND_KEY
// (its public key) from the environment. Development and test builds take
// QUORINDEL_TEST_BACKEND_URL and QUORINDEL_TEST_BACKEND_KEY first (see
// test_backend.h). Only an https address is taken, or plain http to this
// computer (127.0.0.1, [::1], localhost). Without a backend the program runs
// without sign-in, everything on this computer.
//
// Pure apart from reading the environment; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

inline constexpr const char* kBackendUrlVariable = "QUORINDEL_BACKEND_URL";
inline constexpr const char* kBackendKeyVariable = "QUORINDEL_BACKEND_KEY";

struct BackendConfig {
    std::string url;  // as parsed, without a trailing "/"
    std::string public_key;
    std::string host;  // the address's host, as signed storage URLs name it
    bool plain_http = false;  // http to this computer
};

// Nothing when neither value is given. Errors: "The backend address and its
// public key must both be set.", "The backend address is not a URL.", "The
// backend address must use https (plain http only to this computer).".
common::Result<std::optional<BackendConfig>> backend_from(std::string_view url, std::string_view public_key);

// The configured backend as `backend_from` reads it from the environment.
common::Result<std::optional<BackendConfig>> configured_backend();

// The page script that hands the backend to the page's configuration
// (`window.TESSALINE_CONFIG`) before the page's own configuration runs;
// `auth_web_url` is added when not empty.
std::string backend_page_script(const BackendConfig& backend, std::string_view auth_web_url = {});
