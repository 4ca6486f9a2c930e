// Signed storage URLs: the parser of absolute URLs the transfer commands
// check them with, and the check itself. The parser follows the WHATWG URL
// rules for the schemes with a host (http, https, ws, wss, ftp): leading and
// trailing spaces and controls are stripped, tabs and line breaks removed,
// "\" read as "/", scheme and host lower-cased, the host read as an IPv4 or
// IPv6 address where it is one, "." and ".." segments (also "%2e" forms)
// resolved, and what needs it percent-encoded. A checked URL is sent exactly
// as `href` gives it, so the path that was checked is the path requested.
// Pure functions; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace commands {

struct ParsedUrl {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    std::string host;  // serialised; empty for a URL without a host
    std::optional<unsigned> port;  // none when absent or the scheme's default
    std::string path;  // serialised, percent-encoded
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The URL as the parser serialises it.
    std::string href() const;
    // The same without the fragment: what goes on the wire.
    std::string request_target() const;
};

// An absolute URL; fails for a relative reference or anything the rules
// refuse. A host that is not ASCII after percent-decoding is refused too.
common::Result<ParsedUrl> parse_absolute_url(std::string_view text);

enum class TransferDirection { Upload, Download };

inline constexpr std::string_view kUploadPrefix = "/storage/v1/object/upload/sign/study-sources/";
inline constexpr std::string_view kDownloadPrefix = "/storage/v1/object/sign/study-sources/";

inline constexpr const char* kInvalidStorageUrl = "Invalid storage URL.";
inline constexpr const char* kForeignStorageUrl = "Storage URL is not for this Quorindel project.";

// The URL parsed, when it is https (or http, when `allow_http`) on
// `storage_host` with a path under the direction's prefix; "Invalid storage
// URL." when it does not parse, "Storage URL is not for this Quorindel
// project." otherwise.
common::Result<ParsedUrl> validate_storage_url(std::string_view text, TransferDirection direction,
                                               std::string_view storage_host, bool allow_http = false);

}  // namespace commands
