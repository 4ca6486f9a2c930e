// The absolute-URL parser and the storage URL check. The parser is a direct
// reading of the WHATWG state machine for URLs without a base, cut down to
// what a signed URL can hold: schemes other than the host-based special ones
// are only told apart by their scheme (they can never pass the check), and
// hosts are ASCII domains or IP addresses.
#include "commands/cloud/storage_url.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "common/text_case.h"

namespace commands {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a digit that has passed is_hex. Setting bit 0x20 turns an upper-case letter into lower
// case, so 'B' and 'b' both give 11.
int hex_value(char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// Doubles as the test for host-based schemes: parse_absolute_url sends a scheme to parse_special
// exactly when it has a port here.
std::optional<unsigned> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// The percent-encode sets of the rules, as predicates on one byte.
bool in_c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// None of these sets contains '%', so escapes already in a signed URL pass through unchanged and
// are not encoded twice.
bool in_fragment_set(unsigned char c) { return in_c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; }
bool in_query_set(unsigned char c) { return in_c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}'; }
// The range from '[' to ']' also takes in the backslash that lies between them.
bool in_userinfo_set(unsigned char c) {
    return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= ']') ||
           c == '|';
}

// Every byte of a non-ASCII character is encoded, so UTF-8 input comes out
// as the rules' UTF-8 percent-encoding.
std::string percent_encode(std::string_view text, bool (*in_set)(unsigned char)) {
    // Works byte by byte with upper-case hex, so a space becomes "%20" and the two bytes C3 A9
    // become "%C3%A9".
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (in_set(c))
            out += fmt::format("%{:02X}", c);
        else
            out += ch;
    }
    return out;
}

// Decodes in a single pass and copies a malformed escape as it stands. "ex%61mple" becomes
// "example", while "%2561" becomes "%61" and is not decoded again; parse_host then refuses the '%'
// that is left.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_single_dot(std::string_view segment) { return segment == "." || common::ascii_iequals(segment, "%2e"); }

// The escaped spellings count as well, in either case, so "%2E%2e" climbs a level just like "..".
bool is_double_dot(std::string_view segment) {
    return segment == ".." || common::ascii_iequals(segment, ".%2e") || common::ascii_iequals(segment, "%2e.") ||
           common::ascii_iequals(segment, "%2e%2e");
}

// Applied after decoding, so a delimiter that was hidden in an escape, such as "%2F" or "%40", is
// caught here instead of becoming part of the host.
bool is_forbidden_domain_char(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

// One part of an IPv4 address: decimal, octal after "0", hex after "0x".
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        radix = 16;
        part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
        radix = 8;
        part.remove_prefix(1);
    }
    // Reached for a bare "0x", which counts as zero. A lone "0" stays decimal because the octal
    // branch needs two characters.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = -1;
        if (radix == 16 && is_hex(c)) digit = hex_value(c);
        else if (radix == 10 && is_digit(c)) digit = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
        // A digit outside the radix spoils the whole part: "09" is read as octal and fails on the
        // 9.
        if (digit < 0) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        if (value > 0xFFFFFFFFull) value = 0x100000000ull;  // too large either way; keep from overflowing
    }
    return value;
}

// Gives one part more than there are separators, empty ones included, so the result has at least
// one element and callers may use back() freely. The parts are views into the text and must not
// outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// Whether the last label (a trailing empty one ignored) makes the host an IPv4 address.
bool ends_in_number(std::string_view domain) {
    auto labels = split(domain, '.');
    if (labels.back().empty()) {
        // A host that is only an empty label is no number, and removing that label would leave the
        // list without a last element to read.
        if (labels.size() == 1) return false;
        labels.pop_back();
    }
    std::string_view last = labels.back();
    // All digits are enough, even if they are no valid number. A host ending in "09" is thus sent
    // to parse_ipv4 and refused there, instead of passing as a domain name.
    if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
    return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

common::Result<std::string> parse_ipv4(std::string_view domain) {
    auto parts = split(domain, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return common::fail("too many IPv4 parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto number = ipv4_number(part);
        if (!number) return common::fail("bad IPv4 part");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return common::fail("IPv4 part out of range");
    // The last part fills all the bytes the earlier ones leave: with four parts it must be below
    // 256, with one below 2^32. "127.1" has two parts, so the limit is 2^24, and 127 shifted by 24
    // bits plus 1 gives 127.0.0.1.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return common::fail("IPv4 address out of range");
    std::uint64_t address = numbers.back();
    // Earlier parts go to the top bytes from the left, the first one shifted by 24 bits. They were
    // checked to be at most 255, so they cannot run into each other.
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return fmt::format("{}.{}.{}.{}", (address >> 24) & 0xFF, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                       address & 0xFF);
}

// "[...]" serialised with the longest run of zero pieces compressed.
common::Result<std::string> parse_ipv6(std::string_view inside) {
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, std::string(inside).c_str(), bytes.data()) != 1) return common::fail("bad IPv6 address");
    std::array<unsigned, 8> pieces{};
    for (int i = 0; i < 8; ++i) pieces[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
    // Starting at a length of 1 means that a lone zero piece is left uncompressed, and the strict
    // comparison below lets the first of two equally long runs win.
    int best_start = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (pieces[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && pieces[j] == 0) ++j;
        if (j - i > best_length) best_start = i, best_length = j - i;
        i = j;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            // The piece before the run has already written its colon, so one more completes the
            // "::"; only a run at the very start has to write both. The pieces 1,0,0,2,0,0,0,3
            // come out as "1:0:0:2::3".
            out += i == 0 ? "::" : ":";
            i += best_length - 1;
            continue;
        }
        out += fmt::format("{:x}", pieces[i]);
        if (i < 7) out += ':';
    }
    return out + "]";
}

// Brings each accepted host to one spelling so that validate_storage_url can compare it as plain
// text. The order matters: decoding comes first so that the character test sees the real bytes,
// then lower-casing, and only then the test for a numeric address.
common::Result<std::string> parse_host(std::string_view input) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return common::fail("unclosed IPv6 address");
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    std::string domain = percent_decode(input);
    for (char c : domain) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return common::fail("non-ASCII host");
        if (is_forbidden_domain_char(byte)) return common::fail("forbidden host character");
    }
    domain = common::ascii_lower(domain);
    if (domain.empty()) return common::fail("empty host");
    if (ends_in_number(domain)) return parse_ipv4(domain);
    return domain;
}

// Everything after "scheme:" of a host-based special URL.
common::Result<ParsedUrl> parse_special(std::string scheme, std::string_view rest) {
    ParsedUrl url;
    url.scheme = std::move(scheme);
    // A backslash counts as a slash in these schemes, both around the authority and between path
    // segments. Any number of them may stand before the authority.
    auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    while (!rest.empty() && is_slash(rest.front())) rest.remove_prefix(1);

    std::size_t authority_end = 0;
    while (authority_end < rest.size() && !is_slash(rest[authority_end]) && rest[authority_end] != '?' &&
           rest[authority_end] != '#')
        ++authority_end;
    std::string_view authority = rest.substr(0, authority_end);
    rest.remove_prefix(authority_end);

    std::string_view host_port = authority;
    // The last '@' separates the credentials, so in "a@b@host" the host is "host" and the earlier
    // '@' is encoded into the user name as "%40".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        host_port = authority.substr(at + 1);
        if (host_port.empty()) return common::fail("credentials without a host");
        auto colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), in_userinfo_set);
        if (colon != std::string_view::npos) url.password = percent_encode(userinfo.substr(colon + 1), in_userinfo_set);
    }

    std::string_view host_text = host_port;
    std::string_view port_text;
    bool inside_brackets = false;
    // Colons inside brackets belong to an IPv6 address; the first one outside starts the port.
    for (std::size_t i = 0; i < host_port.size(); ++i) {
        if (host_port[i] == '[') inside_brackets = true;
        if (host_port[i] == ']') inside_brackets = false;
        if (host_port[i] == ':' && !inside_brackets) {
            host_text = host_port.substr(0, i);
            port_text = host_port.substr(i + 1);
            break;
        }
    }
    if (host_text.empty()) return common::fail("empty host");
    QD_TRY_ASSIGN(url.host, parse_host(host_text));
    // A colon with nothing after it is accepted and means that no port was given.
    if (!port_text.empty()) {
        unsigned long port = 0;
        for (char c : port_text) {
            if (!is_digit(c)) return common::fail("bad port");
            port = port * 10 + static_cast<unsigned>(c - '0');
            // Testing after every digit stops a long run of digits before the number can overflow.
            if (port > 65535) return common::fail("port out of range");
        }
        if (port != default_port(url.scheme)) url.port = static_cast<unsigned>(port);
    }

    // The path: segments split at "/" or "\" up to the query or fragment.
    std::size_t path_end = 0;
    while (path_end < rest.size() && rest[path_end] != '?' && rest[path_end] != '#') ++path_end;
    std::string_view path_text = rest.substr(0, path_end);
    rest.remove_prefix(path_end);
    if (!path_text.empty()) path_text.remove_prefix(1);  // the slash that starts it
    std::vector<std::string> segments;
    std::size_t start = 0;
    // Builds the path as a stack: a double dot removes the last segment, if there is one, and a
    // single dot adds nothing. "/a/../b" ends as "/b". When a dot segment comes last, an empty
    // segment is added to keep the closing slash, so "/a/.." becomes "/". An empty path yields one
    // empty segment and therefore "/" as well.
    while (true) {
        std::size_t end = start;
        while (end < path_text.size() && !is_slash(path_text[end])) ++end;
        const bool last = end == path_text.size();
        std::string_view segment = path_text.substr(start, end - start);
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(percent_encode(segment, in_path_set));
        }
        if (last) break;
        start = end + 1;
    }
    for (const auto& segment : segments) url.path += "/" + segment;

    if (rest.starts_with('?')) {
        std::size_t query_end = rest.find('#');
        // The query is set even when nothing follows the '?', which keeps an empty query apart
        // from none. For "?a#b" the '#' is at 2, so one character is taken.
        url.query = percent_encode(rest.substr(1, query_end == std::string_view::npos ? query_end : query_end - 1),
                                   in_special_query_set);
        rest.remove_prefix(query_end == std::string_view::npos ? rest.size() : query_end);
    }
    if (rest.starts_with('#')) url.fragment = percent_encode(rest.substr(1), in_fragment_set);
    return url;
}

}  // namespace

// Rebuilds the URL from its parsed fields, and the transfers send this text and not the original
// string. What goes out is therefore the path with its dot segments already resolved, the one the
// check looked at. The fragment is left out, as it is not part of a request.
std::string ParsedUrl::request_target() const {
    std::string out = scheme + ":";
    if (!host.empty()) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host;
        if (port) out += fmt::format(":{}", *port);
    }
    out += path;
    if (query) out += "?" + *query;
    return out;
}

std::string ParsedUrl::href() const { return fragment ? request_target() + "#" + *fragment : request_target(); }

common::Result<ParsedUrl> parse_absolute_url(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    std::string input;
    input.reserve(text.size());
    // Tabs and line breaks are removed wherever they stand, so a URL wrapped over two lines is
    // joined again before it is parsed.
    for (char c : text)
        if (c != '\t' && c != '\n' && c != '\r') input += c;

    if (input.empty() || !is_alpha(input[0])) return common::fail("not an absolute URL");
    std::size_t colon = 1;
    while (colon < input.size() && (is_alpha(input[colon]) || is_digit(input[colon]) || input[colon] == '+' ||
                                    input[colon] == '-' || input[colon] == '.'))
        ++colon;
    if (colon >= input.size() || input[colon] != ':') return common::fail("not an absolute URL");
    std::string scheme = common::ascii_lower(std::string_view(input).substr(0, colon));
    // This view points into the local input; the parsed URL owns copies of its fields, so it can
    // be returned after the input is gone.
    std::string_view rest = std::string_view(input).substr(colon + 1);

    // The ws, wss and ftp schemes take this way too and are parsed in full; the scheme test in
    // validate_storage_url refuses them later.
    if (default_port(scheme)) return parse_special(std::move(scheme), rest);
    // Other schemes (file, mailto, data, ...) never name the storage host.
    ParsedUrl url;
    url.scheme = std::move(scheme);
    url.path = percent_encode(rest, in_c0_set);
    return url;
}

common::Result<ParsedUrl> validate_storage_url(std::string_view text, TransferDirection direction,
                                               std::string_view storage_host, bool allow_http) {
    auto url = parse_absolute_url(text);
    // The parser's detailed reason is dropped on purpose of the interface: a caller sees one text
    // for an unreadable URL and another for one that leads elsewhere.
    if (!url) return common::fail(kInvalidStorageUrl);
    // The prefix follows the direction, and it is compared with the normalised path. A path that
    // starts with the right prefix but climbs out of it with ".." has lost that prefix by now and
    // is refused.
    const std::string_view prefix = direction == TransferDirection::Upload ? kUploadPrefix : kDownloadPrefix;
    const bool scheme_allowed = url->scheme == "https" || (allow_http && url->scheme == "http");
    // The host must match exactly. Parsed hosts are in lower case, so a configured storage host
    // has to be written in lower case to match at all.
    if (!scheme_allowed || url->host != storage_host || !url->path.starts_with(prefix))
        return common::fail(kForeignStorageUrl);
    return url;
}

}  // namespace commands
