/*
 * Sorts a failed tutor request into a kind and words it for the learner. A status or a transport
 * error becomes a Failure through status_failure or transport_failure, while refusal_of searches
 * an error body for signs of a missing model or an overlong prompt. server_place reads from the
 * base URL how near the server is, which decides between advice about a local server and advice
 * about the internet. learner_words turns the filled record into text, and failure_error wraps the
 * technical error in it. The functions share only constants, so they can be called from several
 * threads at once.
 */
#include "llm/failure.h"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/http_client.h"
#include "common/text_case.h"
#include "common/unicode.h"
#include "llm/model_choice.h"

namespace llm {

namespace {

// These endings carry no final full stop, in line with sentences(), which strips the ones it is
// given.
constexpr std::string_view kLogOutForKey = "Choose Log out in the profile menu, then enter a working key";
constexpr std::string_view kSignInAgain = "Sign in again";
constexpr std::string_view kCheckInternet = "Check your internet connection";
constexpr std::string_view kCheckAddress = "Check the tutor server's address (OPENAI_BASE_URL)";
constexpr std::string_view kGatewayLater = "Wait a moment; if it keeps happening, update Quorindel";
// Counted in code points, not bytes: 300 of them can take up to 1200 bytes in UTF-8.
constexpr size_t kServerMessageChars = 300;

// Phrases of the bodies with which servers turn down a prompt longer than
// the model's context.
constexpr std::array kContextPhrases = {"context length",   "context_length", "context size",
                                        "context window",   "context_window", "maximum context",
                                        "exceed_context",   "prompt is too long"};
// Phrases that, beside "model" or the model's name, say the model is not there.
constexpr std::array kMissingPhrases = {"not found",     "does not exist",       "not exist",     "no such",
                                        "unknown model", "invalid model",        "not a valid model",
                                        "not available", "could not load model", "not loaded"};

// Case matters here, so callers lower-case the text first; the phrase tables are in lower case
// already. An empty part is found in any text.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Joins sentences with ". ", each without its own final full stop.
std::string sentences(std::initializer_list<std::string_view> parts) {
    // Empty parts are skipped, so callers can pass optional ones without checking: "It failed.",
    // "" and "Try again" give "It failed. Try again".
    std::string out;
    for (std::string_view part : parts) {
        while (part.ends_with('.')) part.remove_suffix(1);
        if (part.empty()) continue;
        if (!out.empty()) out += ". ";
        out += part;
    }
    return out;
}

std::string says(const Failure& f) {
    return f.server_message.empty() ? std::string() : "The server says: " + f.server_message;
}

// Zero means that no HTTP status was received, and the message then shows none. The leading space
// lets the result follow a word directly.
std::string http(int status) { return status != 0 ? fmt::format(" (HTTP {})", status) : std::string(); }

// " on this computer", " on your local network", or nothing.
std::string_view where(ServerPlace place) {
    switch (place) {
        case ServerPlace::ThisComputer: return " on this computer";
        case ServerPlace::LocalNetwork: return " on your local network";
        case ServerPlace::Internet: break;
    }
    return "";
}

// The gateway never counts as nearby, whatever its place, because the learner cannot restart it or
// change its settings.
bool nearby(const Failure& f) { return !f.gateway && f.place != ServerPlace::Internet; }

std::string status_words(const Failure& f) {
    // Tested first, since 429 would otherwise reach the last sentence, which blames the request
    // and not the limit.
    if (f.status == 429)
        return "The tutor has had too many requests, or your plan's limit is used up (HTTP 429). Wait a minute, or "
               "check your plan";
    // A status says enough; the server's own text stays in the technical account.
    if (f.status >= 500) return fmt::format("The tutor's server had a problem (HTTP {}). Wait a moment", f.status);
    return fmt::format("The tutor's server turned the request down (HTTP {}). If it keeps happening, {}", f.status,
                       f.gateway ? "sign in again" : nearby(f) ? "check the tutor server's settings"
                                                               : "check your tutor account");
}

std::string model_words(const Failure& f) {
    std::string offers;
    // Stays empty when no list is known; sentences() then leaves the part out, and the closing
    // advice is told that there is no list to choose from.
    if (!f.offered.empty()) offers = "It offers " + name_models(f.model, f.offered);
    return sentences({fmt::format("The tutor's server has no model \"{}\"{}", f.model, http(f.status)), says(f),
                      offers, how_to_choose_model(!f.offered.empty())});
}

}  // namespace

std::string learner_words(const Failure& f) {
    // There is no default label, so a compiler can warn about a kind without a case. Each case
    // returns; a value outside the enumeration falls through to the status words.
    switch (f.kind) {
        case FailureKind::KeyRefused:
            if (f.gateway) return fmt::format("The tutor did not accept your sign-in (HTTP {}). {}", f.status, kSignInAgain);
            return fmt::format("The tutor did not accept your API key (HTTP {}). {}", f.status, kLogOutForKey);
        case FailureKind::KeyUnusable:
            if (f.gateway) return fmt::format("Your sign-in could not be sent to the tutor. {}", kSignInAgain);
            return "Your saved API key holds characters that no key has. Choose Log out in the profile menu, then "
                   "enter the key again";
        case FailureKind::ServerError:
            return status_words(f);
        case FailureKind::TimedOut:
            if (nearby(f))
                return fmt::format("The tutor server{} took too long to answer. Check that it is still running, "
                                   "then try again",
                                   where(f.place));
            return fmt::format("The tutor took too long to answer. {}, or wait a moment", kCheckInternet);
        case FailureKind::Dropped:
            if (nearby(f))
                return fmt::format("The connection to the tutor server{} dropped. Check that it is still running",
                                   where(f.place));
            return fmt::format("The connection to the tutor dropped. {}", kCheckInternet);
        case FailureKind::NoNetwork:
            if (nearby(f))
                return fmt::format("Quorindel could not reach the tutor server{}. Check that it is running and that "
                                   "OPENAI_BASE_URL gives its address",
                                   where(f.place));
            return fmt::format("Quorindel could not reach the tutor. {}", kCheckInternet);
        case FailureKind::NotChatServer:
            if (f.gateway)
                return fmt::format("The hosted tutor is not answering as a chat-completions server{}. {}", http(f.status),
                                   kGatewayLater);
            return fmt::format("The tutor's address does not answer as a chat-completions server{}. {}", http(f.status),
                               kCheckAddress);
        case FailureKind::ModelNotOffered:
            return model_words(f);
        case FailureKind::PromptTooLong:
            return sentences({fmt::format("This page is too long for the model on the tutor's server{}", http(f.status)),
                              says(f),
                              nearby(f) ? "Start the tutor server with a larger context size, or choose a model with "
                                          "a longer context"
                                        : "Choose a tutor model with a longer context"});
        case FailureKind::ReplyFailed:
            return sentences({"The tutor's server broke off its reply with an error", says(f),
                              "Wait a moment, then try again"});
        case FailureKind::EmptyReply:
            return sentences({"The tutor sent an empty reply",
                              f.gateway ? "If it keeps happening, wait a moment"
                                        : "If it keeps happening, choose another tutor model"});
    }
    return status_words(f);
}

common::Error failure_error(const Failure& failure, common::Error technical) {
    // The learner's words form the outer error and the technical one is kept as its cause.
    return common::Error(learner_words(failure), std::move(technical)).with_private_causes();
}

Failure status_failure(int status, bool gateway, ServerPlace place) {
    // The starting value also stands for 400, 429 and 5xx; status_words tells those apart later by
    // the number.
    FailureKind kind = FailureKind::ServerError;
    if (status == 401 || status == 403) kind = FailureKind::KeyRefused;
    // No chat-completions endpoint at this address (the fallback model was
    // already asked where that could help).
    if (status == 404 || status == 405) kind = FailureKind::NotChatServer;
    Failure failure{kind, status, gateway};
    failure.place = place;
    return failure;
}

Failure transport_failure(const common::Error& error, bool gateway, ServerPlace place) {
    FailureKind kind = FailureKind::Dropped;
    // No transport code: the transfer could not even be set up here.
    if (error.code() == 0) {
        kind = FailureKind::NoNetwork;
    } else {
        switch (common::http::failure_kind(error)) {
            case common::http::FailureKind::Connect: kind = FailureKind::NoNetwork; break;
            case common::http::FailureKind::Timeout: kind = FailureKind::TimedOut; break;
            case common::http::FailureKind::Send:
            case common::http::FailureKind::Receive: kind = FailureKind::Dropped; break;
            case common::http::FailureKind::Decode:
            case common::http::FailureKind::Other:
                // An address that is no HTTP server (a bad scheme, a refused
                // redirect) or a body that cannot be decoded.
                kind = FailureKind::NotChatServer;
                break;
        }
    }
    // The status is 0 because no usable HTTP answer came, so http() adds nothing to the message.
    Failure failure{kind, 0, gateway};
    failure.place = place;
    return failure;
}

// Peels the URL down to its host. From "me@Gpu-Box:8080/v1" the path goes first, then the user
// part, then the port; "gpu-box" is left in lower case and, having no dot, counts as the local
// network. No name is looked up, so the answer rests on the spelling alone.
ServerPlace server_place(std::string_view base_url) {
    std::string_view rest = base_url;
    if (size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
    // Cut before looking for "@" and ":", since a path or query may hold both. Without a delimiter
    // the whole rest is kept.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view host = rest;
    if (host.starts_with('[')) {
        // Brackets are handled before ports, or the colons of an IPv6 address would pass for one.
        // In "[::1]:8080" the closing bracket is at index 4, so 3 characters from index 1 give
        // "::1".
        host = host.substr(1, host.find(']') - 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    const std::string name = common::ascii_lower(host);
    // With no host to judge, the general internet wording is used.
    if (name.empty()) return ServerPlace::Internet;

    if (name == "localhost" || name.ends_with(".localhost") || name == "::1") return ServerPlace::ThisComputer;
    // Must precede the test for names without dots, which would take an IPv6 address for a local
    // name. The /10 block runs from fe80 to febf, hence four prefixes; the /7 block covers fc and
    // fd.
    if (name.find(':') != std::string::npos)  // IPv6: unique-local fc00::/7, link-local fe80::/10
        return name.starts_with("fc") || name.starts_with("fd") || name.starts_with("fe8") ||
                       name.starts_with("fe9") || name.starts_with("fea") || name.starts_with("feb")
                   ? ServerPlace::LocalNetwork
                   : ServerPlace::Internet;

    unsigned a = 0, b = 0, c = 0, d = 0;
    char end = 0;
    // The extra %c catches trailing text: exactly 4 conversions mean that nothing follows the last
    // number. "10.0.0.1.example" gives 5 and is treated as a name below, as is a number above 255.
    if (std::sscanf(name.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) == 4 && a < 256 && b < 256 && c < 256 &&
        d < 256) {
        if (a == 127 || (a == 0 && b == 0 && c == 0 && d == 0)) return ServerPlace::ThisComputer;
        // The private IPv4 blocks and the link-local one. The second block ends inside an octet:
        // 172.31.x.x is local, 172.32.x.x is not.
        if (a == 10 || (a == 172 && b >= 16 && b < 32) || (a == 192 && b == 168) || (a == 169 && b == 254))
            return ServerPlace::LocalNetwork;
        return ServerPlace::Internet;
    }
    // A name without dots ("gpu-box") is found on the local network, as are
    // the names under the local-only domains.
    if (name.find('.') == std::string::npos || name.ends_with(".local") || name.ends_with(".lan") ||
        name.ends_with(".home.arpa") || name.ends_with(".internal"))
        return ServerPlace::LocalNetwork;
    return ServerPlace::Internet;
}

std::string server_message(std::string_view body) {
    std::string found;
    // The last argument turns exceptions off, so a body that is not JSON gives a discarded value
    // instead of a throw.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_discarded()) {
        // Anything but a string counts as absent, because get<std::string>() throws on a null or a
        // number.
        auto text_of = [](const nlohmann::json& value) -> std::string {
            return value.is_string() ? value.get<std::string>() : std::string();
        };
        if (parsed.is_object()) {
            // Two shapes are read: {"error": {"message": "x"}} and {"error": "x"} both give "x".
            if (auto error = parsed.find("error"); error != parsed.end()) {
                if (error->is_object()) {
                    if (auto message = error->find("message"); message != error->end()) found = text_of(*message);
                } else {
                    found = text_of(*error);
                }
            }
            // Used only while nothing was found under "error"; "message" is tried before "detail".
            for (const char* name : {"message", "detail"}) {
                if (!found.empty()) break;
                if (auto member = parsed.find(name); member != parsed.end()) found = text_of(*member);
            }
        }
    } else if (common::is_valid_utf8(body) && body.find('<') == std::string_view::npos &&
               body.find('{') == std::string_view::npos) {
        // Text that is not JSON is taken whole only when it is valid UTF-8 and holds neither "<"
        // nor "{", so an HTML page or a broken JSON object is not shown as the server's message.
        found = std::string(body);
    }
    return message_excerpt(found);
}

std::string message_excerpt(std::string_view text) {
    // Trimmed first, so that leading white space does not use up the limit.
    text = common::trim_unicode_whitespace(text);
    size_t pos = 0;
    // Each step moves pos past one whole code point, so the cut never falls inside a character:
    // 400 two-byte letters are cut to 300, which is 600 bytes.
    for (size_t n = 0; n < kServerMessageChars && pos < text.size(); ++n) common::next_code_point(text, pos);
    return std::string(text.substr(0, pos));
}

Refusal refusal_of(int status, std::string_view body, std::string_view model) {
    // Refused keys and rate limits keep their own wording, whatever the body says about models.
    if (status < 400 || status == 401 || status == 403 || status == 429) return Refusal::Other;
    const std::string text = common::ascii_lower(body);
    // Checked before the model, since such a body often names it too: a 404 saying "this model's
    // context length is exceeded" would otherwise be taken for a missing model.
    for (const char* phrase : kContextPhrases)
        if (contains(text, phrase)) return Refusal::PromptTooLong;
    // The empty name is ruled out first because it would match every body.
    const bool names_model = contains(text, "model") || (!model.empty() && contains(text, common::ascii_lower(model)));
    // A 404 already says that something was not found, so naming the model is enough.
    if (status == 404) return names_model ? Refusal::Model : Refusal::Other;
    if (status != 400 && status != 422 && status != 500) return Refusal::Other;
    if (!names_model) return Refusal::Other;
    // For 400, 422 and 500 naming the model is too little: "model x not found" is a model refusal,
    // while "this model takes no temperature" stays Other.
    for (const char* phrase : kMissingPhrases)
        if (contains(text, phrase)) return Refusal::Model;
    return Refusal::Other;
}

}  // namespace llm
