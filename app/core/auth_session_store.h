// The backend session of the signed-in account (access and refresh token,
// the user, the sign-in's PKCE verifier), kept in the desktop's secret store
// (Secret Service, through libsecret) instead of the page's local storage.
// The page's client library reads and writes it as a key-value storage: one
// item per key, with the attributes service "tessaline" and account
// "auth:" + the key. Only keys of the client's own storage key
// ("tessaline.auth" and the names it derives from it) are taken.
//
// Thread safety: every function may be called from any thread; each blocks
// while the secret store answers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace auth_session_store {

// "tessaline.auth" followed by at most 120 letters, digits, ".", "-" or "_".
bool is_session_key(std::string_view key);

// The stored value; nothing when there is no item.
common::Result<std::optional<std::string>> read(std::string_view key);
common::Status write(std::string_view key, std::string_view value);
// No item is success.
common::Status remove(std::string_view key);

}  // namespace auth_session_store
