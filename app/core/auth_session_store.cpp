/*
 * Gives the sign-in client a key-value storage in the desktop keyring. Reading, writing and
 * removing follow one path: the key is checked, turned into item attributes and passed to a
 * blocking libsecret call, and a failure carries the keyring's own message. No state is kept
 * between calls.
 */
#include "auth_session_store.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace auth_session_store {

namespace {

constexpr std::string_view kKeyPrefix = "tessaline.auth";
constexpr std::size_t kMaxSuffix = 120;

const SecretSchema kSchema = {
    "com.tessaline.app.AuthSession",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// The schema name is not matched, so the attributes alone tell items apart. The "auth:" prefix
// keeps these from meeting the tutor key's item, which has the same service but the account
// "openai". The caller must unref the table.
GHashTable* attributes_of(std::string_view key) {
    std::string account = fmt::format("auth:{}", key);
    return secret_attributes_build(&kSchema, "service", "tessaline", "account", account.c_str(), nullptr);
}

// Quotes at most the first 40 bytes, so a long key cannot swell the message.
std::unexpected<common::Error> refuse(std::string_view key) {
    return common::fail(fmt::format("Not a sign-in storage key: {}", key.substr(0, 40)));
}

}  // namespace

// The bare prefix passes, since an empty suffix is allowed. Explicit ranges make the test
// independent of the locale and refuse bytes outside ASCII. The longest accepted key has 14 + 120
// = 134 bytes.
bool is_session_key(std::string_view key) {
    if (!key.starts_with(kKeyPrefix)) return false;
    std::string_view suffix = key.substr(kKeyPrefix.size());
    if (suffix.size() > kMaxSuffix) return false;
    for (char c : suffix) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

common::Result<std::optional<std::string>> read(std::string_view key) {
    if (!is_session_key(key)) return refuse(key);
    GHashTable* attributes = attributes_of(key);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(&kSchema, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) return common::fail("Could not read the sign-in from the secure credential store", common::Error(take_error(error)));
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The bytes belong to the value, so they are copied before the unref.
    std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(value);
    return std::optional<std::string>(std::move(text));
}

common::Status write(std::string_view key, std::string_view value) {
    if (!is_session_key(key)) return refuse(key);
    GHashTable* attributes = attributes_of(key);
    GError* error = nullptr;
    // The size is passed because a string_view need not be null-terminated; the secret value keeps
    // its own copy of the bytes.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    gboolean stored = secret_password_storev_binary_sync(&kSchema, attributes, SECRET_COLLECTION_DEFAULT,
                                                        "Quorindel account sign-in", secret, nullptr, &error);
    secret_value_unref(secret);
    g_hash_table_unref(attributes);
    if (!stored) return common::fail("Could not save the sign-in to the secure credential store", common::Error(take_error(error)));
    return common::ok();
}

common::Status remove(std::string_view key) {
    if (!is_session_key(key)) return refuse(key);
    GHashTable* attributes = attributes_of(key);
    GError* error = nullptr;
    // Success is judged by the error, not by the returned flag, which is also false when nothing
    // matched.
    secret_password_clearv_sync(&kSchema, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) return common::fail("Could not remove the sign-in from the secure credential store", common::Error(take_error(error)));
    return common::ok();
}

}  // namespace auth_session_store
