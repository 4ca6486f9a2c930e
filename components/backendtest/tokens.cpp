#include "backendtest/tokens.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace backendtest {

namespace {

// A character's position is its 6-bit value, for encoding and decoding alike, so the order must
// not change: "-" is 62 and "_" is 63.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string random_bytes(std::size_t count) {
    std::string bytes(count, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count));
    return bytes;
}

std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &length);
    // The length is passed explicitly because a digest may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

std::string base64url(std::string_view bytes) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : bytes) {
        // Old bits fall off the top of the buffer without harm, since at most the lowest 12 are
        // still waiting to be written.
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(buffer >> bits) & 0x3f]);
        }
    }
    // Pads the last bits with zeros and adds no "=". The single byte 0xFF gives "_" for its first
    // six bits, then 110000, which is 48 or "w".
    if (bits > 0) out.push_back(kAlphabet[(buffer << (6 - bits)) & 0x3f]);
    return out;
}

// Also takes the standard alphabet's "+" and "/", and stops at the first "=". Another character
// makes the whole text fail, and leftover bits that do not fill a byte are dropped.
std::optional<std::string> base64url_decode(std::string_view text) {
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        if (c == '+') c = '-';
        if (c == '/') c = '_';
        auto index = kAlphabet.find(c);
        if (index == std::string_view::npos) return std::nullopt;
        buffer = (buffer << 6) | static_cast<std::uint32_t>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

std::string sha256(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string sign_jwt(const nlohmann::ordered_json& claims, std::string_view secret) {
    // The signature covers this exact text. ordered_json keeps the claims in the order they were
    // added.
    std::string signing_input = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims.dump());
    return signing_input + "." + base64url(hmac_sha256(secret, signing_input));
}

std::optional<nlohmann::json> verify_jwt(std::string_view token, std::string_view secret, std::int64_t now_seconds) {
    auto first = token.find('.');
    auto second = first == std::string_view::npos ? first : token.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::string_view signing_input = token.substr(0, second);
    auto signature = base64url_decode(token.substr(second + 1));
    // Compared before the payload is parsed. The header's algorithm is not consulted: HMAC-SHA256
    // is used whatever it says.
    if (!signature || *signature != hmac_sha256(secret, signing_input)) return std::nullopt;
    auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
    if (!payload) return std::nullopt;
    // With exceptions off, bad JSON gives a discarded value, which is not an object and so fails
    // the next test.
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object()) return std::nullopt;
    // A token is expired from the very second named in "exp"; one without a numeric "exp" does not
    // expire.
    if (claims.contains("exp") && claims["exp"].is_number() && claims["exp"].get<std::int64_t>() <= now_seconds)
        return std::nullopt;
    return claims;
}

// 32 bytes are 256 bits, which makes 43 characters.
std::string random_token() { return base64url(random_bytes(32)); }

std::string random_uuid() {
    std::string bytes = random_bytes(16);
    // Sets the version digit to 4, and the next line sets the variant bits to 10, as a random UUID
    // requires.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens before these bytes give the 8-4-4-4-12 grouping.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        auto byte = static_cast<unsigned char>(bytes[i]);
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
    }
    return out;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes UTC with three decimals: 1500 becomes "1970-01-01T00:00:01.500Z".
std::string iso_time(std::int64_t ms) {
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[80];  // wide enough for any values, so nothing is cut
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

std::optional<std::int64_t> parse_iso_time(std::string_view text) {
    std::string copy(text);
    std::tm parts{};
    int consumed = 0;
    // The "T" or space is matched but not stored, so six values count as success, and %n records
    // where the rest of the text begins.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2d%*1[T ]%2d:%2d:%2d%n", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &consumed) != 6)
        return std::nullopt;
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the parts as UTC, whatever the machine's time zone.
    std::int64_t ms = static_cast<std::int64_t>(timegm(&parts)) * 1000;
    std::string_view rest = text.substr(static_cast<std::size_t>(consumed));
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        int digits = 0, fraction = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            // Keeps three digits and skips the rest: ".123456" gives 123, while ".5" is filled up
            // to 500 below.
            if (digits < 3) fraction = fraction * 10 + (rest.front() - '0'), ++digits;
            rest.remove_prefix(1);
        }
        while (digits < 3) fraction *= 10, ++digits;
        ms += fraction;
    }
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        int hours = 0, minutes = 0;
        if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &hours, &minutes) < 1) return std::nullopt;
        std::int64_t offset = (hours * 60 + minutes) * 60000LL;
        // A zone ahead of UTC is subtracted: "12:00:00+02:00" loses 7200000 ms and becomes 10:00
        // UTC. Text with no offset counts as UTC.
        ms += rest.front() == '+' ? -offset : offset;
    }
    return ms;
}

}  // namespace backendtest
