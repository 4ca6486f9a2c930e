/*
 * Keeps one secret in the desktop keyring through libsecret's blocking calls and decides which key
 * the program uses. Loading, saving and forgetting each ask for a handle of their own, whose
 * copies share one service reference. Loading tries the keyring first and the environment second;
 * saving writes and then compares what comes back; forgetting deletes the item and then sets a
 * process-wide flag that loading consults.
 */
#include "api_key.h"

#include <libsecret/secret.h>

#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "common/unicode.h"

namespace {

// Items are found by their two attributes alone, whatever schema wrote them.
const SecretSchema kApiKeySchema = {
    "com.tessaline.app.ApiKey",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};
constexpr const char* kItemLabel = "Quorindel tutor API key";

// Set once the learner forgot the key: the environment's key must not come
// back during this run.
std::atomic<bool> environment_key_forgotten{false};

// Takes ownership of the error: the message is copied before the GError is freed, so callers must
// not touch the pointer afterwards. A null error gives "unknown error".
std::string take_error(GError* error) {
    std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return text;
}

// The caller owns the returned table and must unref it. The std::string copies supply the
// null-terminated text that a string_view does not promise, and they live until the call has
// ended, when the table holds its own copies.
GHashTable* key_attributes() {
    return secret_attributes_build(&kApiKeySchema, "service", std::string(kApiKeyService).c_str(), "account",
                                   std::string(kApiKeyAccount).c_str(), nullptr);
}

}  // namespace

// Owns one reference to the service. Copying is barred because two owners would unref it twice;
// copies of ApiKeyEntry share the connection through the shared_ptr instead.
struct ApiKeyEntry::Connection {
    explicit Connection(SecretService* service) : service(service) {}
    ~Connection() { g_object_unref(service); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    SecretService* service;
};

common::Result<ApiKeyEntry> api_key_entry() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr)
        return common::fail("Could not reach the secure credential store", common::Error(take_error(error)));
    return ApiKeyEntry(std::make_shared<ApiKeyEntry::Connection>(service));
}

common::Result<std::optional<std::string>> ApiKeyEntry::password() const {
    GHashTable* attributes = key_attributes();
    GError* error = nullptr;
    SecretValue* value = secret_service_lookup_sync(connection_->service, &kApiKeySchema, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    // A null value means either failure or no item, so the error has to be looked at first.
    if (error != nullptr) return common::fail(take_error(error));
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(value);
    if (!common::is_valid_utf8(secret)) return common::fail("the saved key is not text");
    return std::optional<std::string>(std::move(secret));
}

common::Status ApiKeyEntry::set_password(std::string_view password) const {
    GHashTable* attributes = key_attributes();
    SecretValue* value = secret_value_new(password.data(), static_cast<gssize>(password.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored = secret_service_store_sync(connection_->service, &kApiKeySchema, attributes, SECRET_COLLECTION_DEFAULT,
                                                kItemLabel, value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored) return common::fail(take_error(error));
    return common::ok();
}

common::Status ApiKeyEntry::delete_credential() const {
    GHashTable* attributes = key_attributes();
    GError* error = nullptr;
    // False without an error: there was no item.
    secret_service_clear_sync(connection_->service, &kApiKeySchema, attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) return common::fail(take_error(error));
    return common::ok();
}

std::string load_api_key() {
    if (auto entry = api_key_entry()) {
        // Two tests: the read succeeded, and an item was there. A saved key of nothing but white
        // space trims to empty and falls through to the environment as well.
        if (auto saved = entry->password(); saved && *saved) {
            auto key = common::trim_unicode_whitespace(**saved);
            if (!key.empty()) return std::string(key);
        }
    }
    if (environment_key_forgotten) return {};
    const char* variable = std::getenv(std::string(kApiKeyVariable).c_str());
    if (variable == nullptr || !common::is_valid_utf8(variable)) return {};
    return std::string(common::trim_unicode_whitespace(variable));
}

common::Status save_api_key(std::string_view key) {
    auto trimmed = common::trim_unicode_whitespace(key);
    if (trimmed.empty()) return common::fail("Enter an API key first.");
    QD_TRY_ASSIGN(auto entry, api_key_entry());
    if (auto saved = entry.set_password(trimmed); !saved)
        return common::fail(
            fmt::format("Could not save the API key to the secure credential store: {}", saved.error().display()));
    auto read_back = entry.password();
    // Turns a missing item into an error, so that the next branch reports both cases and the
    // comparison after it can dereference both levels.
    if (read_back && !*read_back) read_back = common::fail("no saved key was found");
    if (!read_back)
        return common::fail(fmt::format("The secure credential store accepted the save but could not read the key back: {}",
                                        read_back.error().display()));
    if (**read_back != trimmed)
        return common::fail("The secure credential store returned a different saved key. Enter it again and retry.");
    return common::ok();
}

common::Status forget_api_key(std::string_view failure) {
    QD_TRY_ASSIGN(auto entry, api_key_entry());
    if (auto deleted = entry.delete_credential(); !deleted)
        return common::fail(fmt::format("{}: {}", failure, deleted.error().display()));
    // Reached only after the deletion succeeded; when it fails, the environment's key still
    // counts. Saving a new key does not clear the flag, but loading finds the saved key first.
    environment_key_forgotten = true;
    return common::ok();
}
