#include "llm/failure.h"

#include <fmt/format.h>

#include "common/http_client.h"

namespace llm {

namespace {

constexpr std::string_view kLogOutForKey = "Choose Log out in the profile menu, then enter a working key";
constexpr std::string_view kSignInAgain = "Sign in again";
constexpr std::string_view kCheckInternet = "Check your internet connection";
constexpr std::string_view kCheckAddress = "Check the tutor server's address (OPENAI_BASE_URL)";
constexpr std::string_view kGatewayLater = "Wait a moment; if it keeps happening, update Quorindel";

std::string status_words(const Failure& f) {
    if (f.status == 429)
        return "The tutor has had too many requests, or your plan's limit is used up (HTTP 429). Wait a minute, or "
               "check your plan";
    if (f.status >= 500)
        return fmt::format("The tutor's server had a problem (HTTP {}). Wait a moment", f.status);
    return fmt::format("The tutor's server turned the request down (HTTP {}). If it keeps happening, {}", f.status,
                       f.gateway ? "sign in again" : "check your tutor account");
}

}  // namespace

std::string learner_words(const Failure& f) {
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
            return fmt::format("The tutor took too long to answer. {}, or wait a moment", kCheckInternet);
        case FailureKind::Dropped:
            return fmt::format("The connection to the tutor dropped. {}", kCheckInternet);
        case FailureKind::NoNetwork:
            return fmt::format("Quorindel could not reach the tutor. {}", kCheckInternet);
        case FailureKind::NotChatServer: {
            const std::string status = f.status != 0 ? fmt::format(" (HTTP {})", f.status) : std::string();
            if (f.gateway)
                return fmt::format("The hosted tutor is not answering as a chat-completions server{}. {}", status,
                                   kGatewayLater);
            return fmt::format("The tutor's address does not answer as a chat-completions server{}. {}", status,
                               kCheckAddress);
        }
    }
    return status_words(f);
}

common::Error failure_error(const Failure& failure, common::Error technical) {
    return common::Error(learner_words(failure), std::move(technical)).with_private_causes();
}

Failure status_failure(int status, bool gateway) {
    FailureKind kind = FailureKind::ServerError;
    if (status == 401 || status == 403) kind = FailureKind::KeyRefused;
    // No chat-completions endpoint at this address (the fallback model was
    // already asked where that could help).
    if (status == 404 || status == 405) kind = FailureKind::NotChatServer;
    return {kind, status, gateway};
}

Failure transport_failure(const common::Error& error, bool gateway) {
    // No transport code: the transfer could not even be set up here.
    if (error.code() == 0) return {FailureKind::NoNetwork, 0, gateway};
    switch (common::http::failure_kind(error)) {
        case common::http::FailureKind::Connect:
            return {FailureKind::NoNetwork, 0, gateway};
        case common::http::FailureKind::Timeout:
            return {FailureKind::TimedOut, 0, gateway};
        case common::http::FailureKind::Send:
        case common::http::FailureKind::Receive:
            return {FailureKind::Dropped, 0, gateway};
        case common::http::FailureKind::Decode:
        case common::http::FailureKind::Other:
            // An address that is no HTTP server (a bad scheme, a refused
            // redirect) or a body that cannot be decoded.
            return {FailureKind::NotChatServer, 0, gateway};
    }
    return {FailureKind::Dropped, 0, gateway};
}

}  // namespace llm
