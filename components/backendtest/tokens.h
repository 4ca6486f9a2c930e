// The stand-in backend's tokens: base64url, SHA-256 and HMAC-signed JSON Web
// Tokens (HS256), random ids, and ISO 8601 times as the backend writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace backendtest {

// Base64 with "-" and "_", without padding.
std::string base64url(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// The raw 32-byte digest.
std::string sha256(std::string_view bytes);

// "header.payload.signature" over `claims`, signed with `secret`.
std::string sign_jwt(const nlohmann::ordered_json& claims, std::string_view secret);
// The claims of a token signed with `secret` whose "exp" (when present) lies
// ahead; nothing otherwise.
std::optional<nlohmann::json> verify_jwt(std::string_view token, std::string_view secret, std::int64_t now_seconds);

// 32 random bytes, base64url.
std::string random_token();
// A random version-4 UUID.
std::string random_uuid();

std::int64_t now_ms();
// "2026-01-02T03:04:05.678Z".
std::string iso_time(std::int64_t ms);
// Milliseconds since the epoch of "YYYY-MM-DDTHH:MM:SS[.fff][Z|±HH:MM]"; a
// missing zone counts as UTC.
std::optional<std::int64_t> parse_iso_time(std::string_view text);

}  // namespace backendtest
