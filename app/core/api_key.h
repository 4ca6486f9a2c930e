// The learner's own tutor API key. It lives in the desktop's secret store
// (Secret Service, through libsecret) as one item with the attributes
// service "tessaline" and account "openai", its secret the key trimmed of
// surrounding white space; the environment variable OPENAI_API_KEY is the
// fallback for a key given from outside. Nothing else keeps it: no file, no
// setting, no log line, no error text and no reply holds the key.
//
// Thread safety: every function may be called from any thread; the calls
// block while the secret store answers (and while it asks the learner to
// unlock it).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

inline constexpr std::string_view kApiKeyService = "tessaline";
inline constexpr std::string_view kApiKeyAccount = "openai";
inline constexpr std::string_view kApiKeyVariable = "OPENAI_API_KEY";

// What forgetting says when the store refuses to delete the item, before its own text.
inline constexpr std::string_view kForgetKeyFailure = "Could not remove the saved key from the secure credential store";
inline constexpr std::string_view kDeleteProfileKeyFailure = "Could not remove the saved API key";

// A handle on the key's item in the secret store; the item itself need not exist.
class ApiKeyEntry {
public:
    // The stored secret as the store holds it; nothing when there is no item.
    common::Result<std::optional<std::string>> password() const;
    // Creates the item or replaces its secret.
    common::Status set_password(std::string_view password) const;
    // Deletes the item; no item is success.
    common::Status delete_credential() const;

private:
    struct Connection;
    explicit ApiKeyEntry(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}
    friend common::Result<ApiKeyEntry> api_key_entry();

    std::shared_ptr<Connection> connection_;
};

// Connects to the secret store; reads and writes nothing.
common::Result<ApiKeyEntry> api_key_entry();

// The saved key trimmed, else OPENAI_API_KEY trimmed (valid UTF-8 only, and
// not after the key was forgotten in this run), else "". A store that cannot
// be reached or read counts as no saved key.
std::string load_api_key();

// Saves the trimmed key and reads it back. Errors: "Enter an API key first.",
// the store's connection error, "Could not save the API key to the secure
// credential store: {}", "The secure credential store accepted the save but
// could not read the key back: {}", "The secure credential store returned a
// different saved key. Enter it again and retry.".
common::Status save_api_key(std::string_view key);

// Deletes the saved key (none saved is success); `failure` heads the store's
// error when deletion fails. Afterwards OPENAI_API_KEY no longer counts for
// the rest of this run; the variable itself is left in place, since other
// threads may be reading the environment.
common::Status forget_api_key(std::string_view failure);
